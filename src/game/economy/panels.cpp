// Overlay panels, the alert, the audio toggles, the rate action and the way into the tutorial;
// plus the rewarded-ad buttons, which the ad slots handle.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/text.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/menu/store_page.h"
#include "game/scenes/scenes.h"
#include "game/ui/audio_settings.h"

namespace game {
namespace {

void setActive(engine::GameObject* object, bool active) {
  if (object != nullptr) object->setActive(active);
}

}  // namespace

void GameHandler::toScoreBoard() {}

void GameHandler::toStoreRating() {
  engine().urls().openUrl(storePageAddress(storePackageIdFromEnvironment()));
}

void GameHandler::toSettings() {
  setActive(SettingsPanel, true);
}
void GameHandler::toStore() {
  setActive(StorePanel, true);
}
void GameHandler::closeSettingsButton() {
  setActive(SettingsPanel, false);
}
void GameHandler::closeStatsButton() {
  setActive(StatsPanel, false);
}
void GameHandler::closeStoreButton() {
  setActive(StorePanel, false);
}

void GameHandler::closeAlert() {
  economy::closeAlert(*this);
}

void GameHandler::onMusicButtonPressed() {
  toggleAudioSetting(kMusicChannel, services_.store, Mixer, MusicTick, musicEnabled);
}

void GameHandler::onSoundButtonPressed() {
  toggleAudioSetting(kSoundChannel, services_.store, Mixer, SoundTick, soundEnabled);
}

void GameHandler::onTutorialButtonPresed() {
  // Passive income and booster sales never save on their own; leaving the scene without a save
  // would drop them, and the game scene reads the record again when the player comes back.
  saveStep();
  engine().loadScene(kTutorialScene);
}

void GameHandler::toVideo() {
  adSlots_->toVideo();
}

void GameHandler::chestAdButtonPressed() {
  adSlots_->chestAdButtonPressed([this] { setActive(ChestAdButton, false); });
}

void GameHandler::offlineIncomeAdButtonPressed() {
  adSlots_->offlineIncomeAdButtonPressed([this] { setActive(OfflineIncomeAdPanel, false); });
}

void GameHandler::offlineIncomeAdButtonClose() {
  adSlots_->offlineIncomeAdButtonClose([this] { setActive(OfflineIncomeAdPanel, false); });
}

}  // namespace game
