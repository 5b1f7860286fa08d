#include "game/menu/main_handler.h"

#include <utility>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/text.h"
#include "game/persistence/local_keys.h"
#include "game/persistence/player_data.h"
#include "game/scene_names.h"
#include "game/ui/audio_settings.h"
#include "game/ui/number_format.h"
#include "game/ui/store_page.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/database.h"

namespace game {

namespace {

// The service answers a path with nothing stored as JSON null; the client normally reports that
// as no value, but a literal "null" must mean the same thing, never a record of defaults.
bool holdsRecord(const platform::cloud::ReadResult& result) {
  if (!result.rawJson) {
    return false;
  }
  const std::string& text = *result.rawJson;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return false;
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.compare(first, last - first + 1, "null") != 0;
}

}  // namespace

MainHandler::MainHandler(Services& services, const std::string& storePackageId)
    : adSlots(services.ads, AdSlots::Scene::Menu, AdSettings::fromEnvironment(), services.adClock, events_),
      services_(services),
      // An id that could not stand in a store address never reaches the URL opener.
      storePageUrl_(storePageAddress(
          validStorePackageId(storePackageId) ? storePackageId : std::string(kDefaultStorePackageId))),
      users_(services.database.reference("users")) {
  bindings_.op("onPlayButtonPressed", [this] { onPlayButtonPressed(); });
  bindings_.op("onStoreButtonPressed", [this] { onStoreButtonPressed(); });
  bindings_.op("onScoreboardButtonPressed", [this] { onScoreboardButtonPressed(); });
  bindings_.op("onSettingsButtonPressed", [this] { onSettingsButtonPressed(); });
  bindings_.op("onRateUsButtonPressed", [this] { onRateUsButtonPressed(); });
  bindings_.op("toStoreRating", [this] { toStoreRating(); });
  bindings_.op("closeStoreButton", [this] { closeStoreButton(); });
  bindings_.op("closeSettingsButton", [this] { closeSettingsButton(); });
  bindings_.op("closeRateUsButton", [this] { closeRateUsButton(); });
  bindings_.op("onMusicButtonPressed", [this] { onMusicButtonPressed(); });
  bindings_.op("onSoundButtonPressed", [this] { onSoundButtonPressed(); });
  registerFields();
}

// Completions still under way hold the queue, not the controller; closed, it drops what they post.
MainHandler::~MainHandler() {
  events_->close();
}

std::string MainHandler::defaultStorePackageId() {
  return storePackageIdFromEnvironment();
}

void MainHandler::start() {
  events_->setFailureLog([this](const std::string& line) { engine().log().line(line); });
  adSlots.start();

  platform::KeyValueStore& store = services_.store;
  tutorialCompleted = readFlag(store, localkeys::kTutorialCompleted);
  musicEnabled = applyStoredAudioSetting(kMusicChannel, store, Mixer, MusicTick);
  soundEnabled = applyStoredAudioSetting(kSoundChannel, store, Mixer, SoundTick);
  if (CoinText != nullptr) {
    CoinText->text = "0";
  }

  auth = &services_.auth;
  if (const auto current = auth->currentUser()) {
    loadData(current->userId());
    return;
  }

  // First run on this installation: start with sound, whatever an earlier install left behind.
  // The mixer follows the ticks: the stored setting read above may have just silenced it, and a
  // tick shown over a silent group would take two presses to mend.
  forceAudioSettingOn(kMusicChannel, store, MusicTick, musicEnabled);
  forceAudioSettingOn(kSoundChannel, store, SoundTick, soundEnabled);
  if (Mixer != nullptr) {
    Mixer->setFloat(kMusicChannel.parameter, kAudioOnDecibels);
    Mixer->setFloat(kSoundChannel.parameter, kAudioOnDecibels);
  }
  signIn();
}

void MainHandler::signIn() {
  // Runs on the cloud worker: `menu` is only used by the tasks it posts.
  auth->signInAnonymously(
      [events = events_, users = users_, menu = this](const platform::cloud::SignInResult& result) {
        if (!result.completed() || !result.user) {
          events->post([menu, error = result.error] { menu->signInFailed(error); });
          return;
        }
        // The default record's write starts here, not a frame later: a player who quits at once
        // still leaves a record behind. The menu does not wait for it: the game scene's read queues
        // behind it anyway.
        writeDefaultRecord(events, users, result.user->userId(), menu);
        events->post([menu, user = *result.user] { menu->signedIn(user); });
      });
}

void MainHandler::update() {
  // First: what the cloud client's and the ad network's threads handed over since the last frame.
  events_->drain();
  adSlots.update();

  if (cloudRetry_.due(time().timeAsDouble())) {
    if (const auto current = auth->currentUser()) {
      loadData(current->userId());
    } else {
      signIn();
    }
  }

  if (!readyToPlay()) {
    return;
  }
  if (CoinText != nullptr) {
    CoinText->text = convertToAbbrForm(coin_);
  }
  if (LoadingPanel != nullptr) {
    LoadingPanel->setActive(false);
  }
}

void MainHandler::onPlayButtonPressed() {
  if (!readyToPlay()) {
    return;
  }
  engine().loadScene(tutorialCompleted ? kGameScene : kTutorialScene);
}

void MainHandler::onStoreButtonPressed() {
  if (StorePanel != nullptr) {
    StorePanel->setActive(true);
  }
}

void MainHandler::onScoreboardButtonPressed() {}

void MainHandler::onSettingsButtonPressed() {
  if (SettingsPanel != nullptr) {
    SettingsPanel->setActive(true);
  }
}

void MainHandler::onRateUsButtonPressed() {
  if (RateUsPanel != nullptr) {
    RateUsPanel->setActive(true);
  }
}

void MainHandler::toStoreRating() {
  engine().urls().openUrl(storePageUrl_);
}

void MainHandler::closeStoreButton() {
  if (StorePanel != nullptr) {
    StorePanel->setActive(false);
  }
}

void MainHandler::closeSettingsButton() {
  if (SettingsPanel != nullptr) {
    SettingsPanel->setActive(false);
  }
}

void MainHandler::closeRateUsButton() {
  if (RateUsPanel != nullptr) {
    RateUsPanel->setActive(false);
  }
}

void MainHandler::onMusicButtonPressed() {
  toggleAudioSetting(kMusicChannel, services_.store, Mixer, MusicTick, musicEnabled);
}

void MainHandler::onSoundButtonPressed() {
  toggleAudioSetting(kSoundChannel, services_.store, Mixer, SoundTick, soundEnabled);
}

void MainHandler::loadData(const std::string& uid) {
  // Runs on the cloud worker: `menu` is only used by the tasks it posts.
  users_.child(uid).getValueAsync(
      [events = events_, users = users_, uid, menu = this](const platform::cloud::ReadResult& result) {
        if (!result.completed()) {
          // Cancelled only when the client closes; a failure is tried again from the frame routine.
          if (result.status == platform::cloud::TaskStatus::Failed) {
            events->post([menu] { menu->readFailed(); });
          }
          return;
        }
        if (!holdsRecord(result)) {
          writeDefaultRecord(events, users, uid, menu);
          return;
        }
        events->post([menu, rawJson = *result.rawJson] { menu->recordRead(rawJson); });
      });
}

void MainHandler::saveDataJSON(const std::string& uid) {
  writeDefaultRecord(events_, users_, uid, this);
}

void MainHandler::getErrorMessage(platform::cloud::AuthError errorCode) {
  engine().log().line(std::string(platform::cloud::name(errorCode)));
}

void MainHandler::signedIn(const platform::cloud::User& signedInUser) {
  user_ = signedInUser;
  becomeReady(0);
}

void MainHandler::signInFailed(const std::optional<platform::cloud::AuthError>& error) {
  // The error's name is logged once for a run of failures, not at every attempt.
  if (error && !cloudRetry_.failing()) {
    getErrorMessage(*error);
  }
  readFailed();
}

void MainHandler::readFailed() {
  cloudRetry_.failed(time().timeAsDouble());
  setLoadingText(LoadingPanel, kNoConnectionText);
}

void MainHandler::recordRead(const std::string& rawJson) {
  // Only the coin total is shown here. A damaged record reads as its defaults; it is left as it is
  // in the cloud for the game scene to deal with, never overwritten from the menu.
  becomeReady(PlayerData::readJson(rawJson).record.coin);
}

void MainHandler::becomeReady(double coinTotal) {
  coin_ = coinTotal;
  readyToPlay_ = true;
}

void MainHandler::writeDefaultRecord(const std::shared_ptr<EventQueue>& events,
                                     const platform::cloud::DatabaseReference& users, const std::string& uid,
                                     MainHandler* menu) {
  users.child(uid).setRawJsonValueAsync(PlayerData().toJson(),
                                        [events, menu](const platform::cloud::WriteResult&) {
                                          events->post([menu] { menu->becomeReady(0); });
                                        });
}

void MainHandler::registerFields() {
  Bindings& b = bindings_;
  b.field("Mixer", &Mixer);
  b.field("StorePanel", &StorePanel);
  b.field("SettingsPanel", &SettingsPanel);
  b.field("RateUsPanel", &RateUsPanel);
  b.field("MusicTick", &MusicTick);
  b.field("SoundTick", &SoundTick);
  b.field("LoadingPanel", &LoadingPanel);
  b.field("CoinText", &CoinText);
  b.field("musicEnabled", &musicEnabled);
  b.field("soundEnabled", &soundEnabled);
  b.field("auth",
          [this] { return auth != nullptr ? nlohmann::ordered_json("default") : nlohmann::ordered_json(); });
  b.field("user",
          [this] { return user_ ? nlohmann::ordered_json(user_->userId()) : nlohmann::ordered_json(); });
  b.field("coin", &coin_);
  b.field("readyToPlay", &readyToPlay_);
  b.field("tutorialCompleted", &tutorialCompleted);
  b.field("adAppId", &adSlots.adAppId);
  b.field("interstitial", [this] {
    return adSlots.interstitial != nullptr ? nlohmann::ordered_json(adSlots.interstitial->unitId())
                                           : nlohmann::ordered_json();
  });
  b.field("rewarded", [this] {
    return adSlots.rewarded != nullptr ? nlohmann::ordered_json(adSlots.rewarded->unitId())
                                       : nlohmann::ordered_json();
  });
  b.field("adReward", &adSlots.adReward);
}

}  // namespace game
