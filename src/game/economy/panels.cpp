// Overlay panels, the alert, the audio toggles, the rate action and the way into the tutorial;
// plus the rewarded-ad buttons, which the ad slots handle.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/text.h"
#include "game/economy/game_handler.h"
#include "game/scene_names.h"
#include "game/ui/audio_settings.h"
#include "game/ui/scene_helpers.h"
#include "game/ui/store_page.h"

namespace game {

using ui::setActive;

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
void GameHandler::closeStoreButton() {
  setActive(StorePanel, false);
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
  save();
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
