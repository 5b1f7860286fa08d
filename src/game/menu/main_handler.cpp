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
    : adSlots(services.ads, AdSlots::Scene::Menu, AdSettings::fromEnvironment(), services.adClock),
      services_(services),
      // An id that could not stand in a store address never reaches the URL opener.
      storePageUrl_(storePageAddress(
          validStorePackageId(storePackageId) ? storePackageId : std::string(kDefaultStorePackageId))),
      cloud_(std::make_shared<CloudState>(services.database.reference("users"))) {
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

// The ad slots close their queue on the way out; the cloud completions still under way keep the
// shared state alive and find nothing of the scene to touch.
MainHandler::~MainHandler() = default;

std::string MainHandler::defaultStorePackageId() {
  return storePackageIdFromEnvironment();
}

bool MainHandler::readyToPlay() const {
  return cloud_->readyToPlay.load(std::memory_order_acquire);
}

double MainHandler::coin() const {
  return readyToPlay() ? cloud_->coin : 0.0;
}

std::optional<platform::cloud::User> MainHandler::user() const {
  if (!readyToPlay()) {
    return std::nullopt;
  }
  return cloud_->user;
}

void MainHandler::start() {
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
  auth->signInAnonymously(
      [state = cloud_](const platform::cloud::SignInResult& result) { onSignedIn(state, result); });
}

void MainHandler::update() {
  adSlots.update();

  const double now = time().timeAsDouble();
  if (cloud_->signInFailed.exchange(false, std::memory_order_acq_rel)) {
    // The error's name is logged once for a run of failures, not at every attempt.
    if (cloud_->signInError && !cloudRetry_.failing()) {
      getErrorMessage(*cloud_->signInError);
    }
    cloudRetry_.failed(now);
    setLoadingText(LoadingPanel, kNoConnectionText);
  }
  if (cloud_->readFailed.exchange(false, std::memory_order_acq_rel)) {
    cloudRetry_.failed(now);
    setLoadingText(LoadingPanel, kNoConnectionText);
  }
  if (cloudRetry_.due(now)) {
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
    CoinText->text = convertToAbbrForm(cloud_->coin);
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
  cloud_->users.child(uid).getValueAsync(
      [state = cloud_, uid](const platform::cloud::ReadResult& result) { onRecordRead(state, uid, result); });
}

void MainHandler::saveDataJSON(const std::string& uid) {
  writeDefaultRecord(cloud_, uid);
}

void MainHandler::getErrorMessage(platform::cloud::AuthError errorCode) {
  engine().log().line(std::string(platform::cloud::name(errorCode)));
}

void MainHandler::onSignedIn(const std::shared_ptr<CloudState>& state,
                             const platform::cloud::SignInResult& result) {
  if (!result.completed() || !result.user) {
    if (result.error) {
      state->signInError = *result.error;
    }
    state->signInFailed.store(true, std::memory_order_release);
    return;
  }
  state->user = *result.user;
  state->coin = 0;
  writeDefaultRecord(state, result.user->userId());
  // The menu does not wait for the write: the game scene's read queues behind it anyway.
  state->readyToPlay.store(true, std::memory_order_release);
}

void MainHandler::onRecordRead(const std::shared_ptr<CloudState>& state, const std::string& uid,
                               const platform::cloud::ReadResult& result) {
  if (!result.completed()) {
    if (result.status == platform::cloud::TaskStatus::Failed) {
      state->readFailed.store(true, std::memory_order_release);
    }
    return;
  }
  if (!holdsRecord(result)) {
    state->coin = 0;
    writeDefaultRecord(state, uid);
    return;
  }
  // Only the coin total is shown here. A damaged record reads as its defaults; it is left as it is
  // in the cloud for the game scene to deal with, never overwritten from the menu.
  state->coin = PlayerData::readJson(*result.rawJson).record.coin;
  state->readyToPlay.store(true, std::memory_order_release);
}

void MainHandler::writeDefaultRecord(const std::shared_ptr<CloudState>& state, const std::string& uid) {
  // Ready once the write has ended, whether or not it landed: the client keeps retrying a write
  // that failed, and the game scene's read waits for it.
  state->users.child(uid).setRawJsonValueAsync(PlayerData().toJson(),
                                               [state](const platform::cloud::WriteResult&) {
                                                 state->readyToPlay.store(true, std::memory_order_release);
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
  b.field("user", [this] {
    const auto signedIn = user();
    return signedIn ? nlohmann::ordered_json(signedIn->userId()) : nlohmann::ordered_json();
  });
  b.field("coin", [this] { return nlohmann::ordered_json(coin()); });
  b.field("readyToPlay", [this] { return nlohmann::ordered_json(readyToPlay()); });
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
