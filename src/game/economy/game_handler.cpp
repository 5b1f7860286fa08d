#include "game/economy/game_handler.h"

#include <cmath>
#include <limits>
#include <utility>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/catcher/cube_spawner.h"
#include "game/economy/economy_steps.h"
#include "game/persistence/local_keys.h"
#include "game/ui/audio_settings.h"
#include "game/ui/number_format.h"
#include "game/ui/scene_helpers.h"
#include "platform/cloud/auth.h"
#include "platform/key_value_store.h"
#include "platform/wall_clock.h"

namespace game {
namespace {

using ui::nestedLabel;
using ui::setButtonEnabled;
using ui::setText;

// The whole seconds left on a countdown of `fullLength` seconds, truncated toward zero, as the
// save record keeps them: one that has run out (and overshot below zero) has 0 left, and none
// has more than its full length.
std::int64_t wholeSecondsLeft(float timer, std::int64_t fullLength) {
  if (!(timer > 0)) {
    return 0;
  }
  if (timer >= static_cast<float>(fullLength)) {
    return fullLength;
  }
  return static_cast<std::int32_t>(timer);
}

// An amount that overflowed saturates at the largest finite one; a NaN, whose value is lost,
// becomes 0. True when it had to be mended.
bool mendAmount(double& amount) {
  if (std::isfinite(amount)) {
    return false;
  }
  amount = amount > 0 ? std::numeric_limits<double>::max() : 0.0;
  return true;
}

}  // namespace

GameHandler::GameHandler(Services& services, const EconomyTuning& tuning)
    : EconomyController(tuning, signals()),
      services_(services),
      events_(std::make_shared<EventQueue>()),
      adSlots_(std::make_unique<AdSlots>(services.ads, AdSlots::Scene::Game, AdSettings::fromEnvironment(),
                                         services.adClock, events_)),
      inbox_(std::make_shared<RecordInbox>()) {
  adSlots_->setRewardGrants({.chestIncome10x = [this] { chestIncome10x(); },
                             .freeGem = [this] { freeGem(); },
                             .offlineIncome10x = [this] { offlineIncome10x(); }});
  registerBindings();
}

// A read still under way holds the queue and the inbox; closed, the queue drops what it posts.
GameHandler::~GameHandler() {
  events_->close();
}

void GameHandler::start() {
  events_->setFailureLog([this](const std::string& line) { engine().log().line(line); });
  adSlots_->start();
  gameOverAds = 0;

  platform::KeyValueStore& store = services_.store;
  candiesSold = readStatistic(store, localkeys::kCandiesSold);
  coinsSpent = readStatistic(store, localkeys::kCoinsSpent);
  gemsSpent = readStatistic(store, localkeys::kGemsSpent);
  gamesPlayed = readStatistic(store, localkeys::kGamesPlayed);
  highScore = readStatistic(store, localkeys::kHighScore);
  timesCompleted = static_cast<int>(store.getInt(localkeys::kTimesCompleted, 0));

  musicEnabled = applyStoredAudioSetting(kMusicChannel, store, Mixer, MusicTick);
  soundEnabled = applyStoredAudioSetting(kSoundChannel, store, Mixer, SoundTick);

  auth = &services_.auth;
  std::optional<platform::cloud::User> current = auth->currentUser();
  if (!current) {
    return;  // stays behind the loading cover; the menu signs in first
  }
  user = std::move(current);
  userID = user->userId();

  isPlaying = false;
  isOpen = false;
  inbox_->arrived.store(false, std::memory_order_relaxed);
  inbox_->start.store(false, std::memory_order_relaxed);
  incomeTimer = tuning_.incomeTime;

  economy::resetLevelPrices(*this, *this, tuning_);

  loadData(userID);
}

void GameHandler::update() {
  // First: what the cloud client's and the ad network's threads handed over since the last frame.
  events_->drain();
  adSlots_->update();
  // Until the record has arrived the scene cannot go on: a failed read is tried again, and the
  // loading cover says it is waiting for the connection.
  const double now = time().timeAsDouble();
  if (inbox_->failed.exchange(false, std::memory_order_acquire)) {
    recordRetry_.failed(now);
    setLoadingText(LoadingPanel, kNoConnectionText);
  }
  if (recordRetry_.due(now)) {
    loadData(userID);
  }
  if (inbox_->start.load(std::memory_order_acquire)) {
    applyLoadedRecord();
    rebuild();
  }
  runEconomyFrame();
  keepAmountsFinite();
  // Paused, yet frames run (a desktop window that lost the focus): they have paid their own
  // time, so the resume's catch-up starts from here. Only the stamps move; nothing is written.
  if (inBackground_ && recordLoaded_) {
    stampSaveFields();
  }
}

void GameHandler::onApplicationPause(bool paused) {
  if (paused) {
    save();
    inBackground_ = true;
    return;
  }
  // Time in the background is time away, as if the app had been closed at the pause's save and
  // opened now. Under a second counts as nothing and keeps the countdowns as they stand.
  if (std::exchange(inBackground_, false) && recordLoaded_ && awayTime()) {
    catchUpTimeAway(/*resuming=*/true);
  }
  save();
}

void GameHandler::onApplicationQuit() {
  save();
}

// --- Cloud record --------------------------------------------------------------------------------

void GameHandler::loadData(const std::string& uid) {
  if (!usableUserId(uid)) {
    engine().log().line("player record not requested: the user identifier cannot name a record");
    return;
  }
  requestPlayerRecord(playerRecordReference(services_.database, uid), inbox_, events_, tuning_);
}

void GameHandler::saveDataJSON(const std::string& uid) {
  // Until this visit's record has been applied the fields hold creation values (level 0, all
  // zeros); writing them would wipe the stored progress.
  if (!recordLoaded_ || !usableUserId(uid)) {
    return;
  }
  const PlayerData record(coin, candy, gem, level, energy, std::make_shared<LevelUpgrades>(levelUpgrades),
                          lastOnline, lastEnergyTimer, lastGemAdTimer);
  databaseReference = playerRecordReference(services_.database, uid);
  writePlayerRecord(*databaseReference, record);
}

void GameHandler::save() {
  keepAmountsFinite();
  stampSaveFields();
  saveDataJSON(userID);
}

void GameHandler::stampSaveFields() {
  lastOnline = services_.clock.nowSeconds();
  lastEnergyTimer = wholeSecondsLeft(energyRegenTimer, PlayerData::energyCountdownSeconds(tuning_));
  lastGemAdTimer = wholeSecondsLeft(freeGemAdTimer, PlayerData::freeGemCountdownSeconds(tuning_));
}

void GameHandler::keepAmountsFinite() {
  const bool coinMended = mendAmount(coin);
  const bool candyMended = mendAmount(candy);
  const bool gemMended = mendAmount(gem);
  if (coinMended || candyMended || gemMended) {
    economy::showAmounts(*this, *this);
  }
}

void GameHandler::applyLoadedRecord() {
  RecordInbox& inbox = *inbox_;
  const PlayerData& record = inbox.record;
  if (!inbox.problem.empty()) {
    engine().log().line(inbox.problem);
  }
  coin = record.coin;
  candy = record.candy;
  gem = record.gem;
  level = record.level;
  energy = record.energy;
  if (inbox.created) {
    levelUpgrades = PlayerData::defaultUpgrades();
  } else if (record.upgrades) {
    levelUpgrades = *record.upgrades;
  }
  lastOnline = record.lastOnline;
  lastEnergyTimer = record.lastEnergyTimer;
  lastGemAdTimer = record.lastGemAdTimer;
  recordLoaded_ = true;
}

void GameHandler::rebuild() {
  inbox_->arrived.store(false, std::memory_order_relaxed);
  inbox_->start.store(false, std::memory_order_relaxed);
  economy::showAmounts(*this, *this);

  economy::rebuildLevels(*this, *this, tuning_);
  catchUpTimeAway(/*resuming=*/false);
  if (LoadingPanel != nullptr) {
    LoadingPanel->setActive(false);
  }
}

void GameHandler::catchUpTimeAway(bool resuming) {
  const std::optional<std::int64_t> away = awayTime();
  const std::int64_t minutesAway = away ? *away / 60 : 0;
  const double earnedAway =
      std::nearbyint((income / tuning_.awayIncomeDivisor) * static_cast<double>(minutesAway));
  // A resume that earned nothing leaves an offer still on screen paying what it says.
  if (!resuming || earnedAway > 0) {
    offlineIncome = earnedAway;
  }
  coin += earnedAway;
  economy::showAmounts(*this, *this);
  if (earnedAway > 0) {
    setText(nestedLabel(OfflineIncomeAdPanel, 0, 0), economy::offlineIncomeOffer(tuning_, offlineIncome));
  }

  // Energy: resume the countdown saved with the record, catching up whole periods spent away. The
  // clock is read again for it, as it always was.
  economy::resumeEnergy(*this, *this, tuning_, awayTime(), lastEnergyTimer);

  // Free gem: offered unless the saved countdown has time left after the absence.
  isFreeGemAd = true;
  freeGemAdTimer = 0;
  setButtonEnabled(VideoAdButton, true);
  setText(FreeGemAdTimerText, "Free Gem");
  // The clock is read again here, as for the energy: a second may have passed since the minutes.
  const std::optional<std::int64_t> gemAway = awayTime();
  if (gemAway && *gemAway < lastGemAdTimer) {
    freeGemAdTimer = static_cast<float>(lastGemAdTimer - *gemAway);
    setButtonEnabled(VideoAdButton, false);
    setText(FreeGemAdTimerText, convertToMinuteForm(freeGemAdTimer));
    isFreeGemAd = false;
  }

  if (minutesAway >= tuning_.offlinePanelMinutes && earnedAway > 0 && OfflineIncomeAdPanel != nullptr) {
    OfflineIncomeAdPanel->setActive(true);
  }
}

std::optional<std::int64_t> GameHandler::awayTime() const {
  if (lastOnline == 0) {
    return std::nullopt;
  }
  const std::int64_t now = services_.clock.nowSeconds();
  std::int64_t away = 0;
  // A hostile stamp far in the past must not overflow the subtraction.
  if (__builtin_sub_overflow(now, lastOnline, &away)) {
    return std::nullopt;
  }
  if (away < 1) {
    return std::nullopt;
  }
  return away;
}

// --- Hooks: where the game scene departs from the shared steps ------------------------------------

void GameHandler::statisticChanged(std::string_view key, double value) {
  writeStatistic(services_.store, key, value);
}

void GameHandler::boosterSold(int /*level*/, bool endedTrip) {
  // The statistics page shows the line with its caption; keep it that way when refreshing.
  if (!endedTrip && StatsSlidePanel != nullptr && StatsSlidePanel->childCount() > 0 &&
      StatsSlidePanel->child(0)->childCount() > 3) {
    setText(StatsSlidePanel->child(0)->child(3)->getComponent<engine::Text>(),
            "Candies Sold: " + convertToAbbrForm(candiesSold));
  }
}

void GameHandler::candyGameStarting() {
  CubeSpawner::play();
  CubeSpawner::chestDropped = false;
}

void GameHandler::candyGameEnded(double /*candies*/, bool chestCaught) {
  if (chestCaught) {
    return;
  }
  gameOverAds += 1;
  if (gameOverAds == tuning_.adOfferEvery && adSlots_->interstitialLoaded()) {
    adSlots_->showInterstitial();
    gameOverAds = 0;
  }
}

void GameHandler::chestOpened() {
  gameOverAds += 1;
  if (gameOverAds == tuning_.adOfferEvery && adSlots_->rewardedLoaded()) {
    ui::setActive(ChestAdButton, true);
    gameOverAds = 0;
  }
}

void GameHandler::chestClosing() {
  // The offer belongs to this chest: left up, it would greet the next chest screen and pay
  // ten times this chest's candy there.
  ui::setActive(ChestAdButton, false);
}

// --- Registration list ---------------------------------------------------------------------------

void GameHandler::registerBindings() {
  registerEconomy("GameHandler");
  Bindings& b = bindings_;
  b.field("auth",
          [this] { return auth != nullptr ? nlohmann::ordered_json("Auth") : nlohmann::ordered_json(); });
  b.field("user",
          [this] { return user ? nlohmann::ordered_json(user->userId()) : nlohmann::ordered_json(); });
  b.field("databaseReference", [this] {
    return databaseReference ? nlohmann::ordered_json(databaseReference->path()) : nlohmann::ordered_json();
  });
  b.field("userID", &userID);
  b.field("SettingsPanel", &SettingsPanel);
  b.field("StorePanel", &StorePanel);
  b.field("MusicTick", &MusicTick);
  b.field("SoundTick", &SoundTick);
  b.field("ChestAdButton", &ChestAdButton);
  b.field("OfflineIncomeAdPanel", &OfflineIncomeAdPanel);
  b.field("VideoAdButton", &VideoAdButton);
  b.field("FreeGemAdTimerText", &FreeGemAdTimerText);
  b.field("offlineIncome", &offlineIncome);
  b.field("freeGemAdTimer", &freeGemAdTimer);
  b.field("musicEnabled", &musicEnabled);
  b.field("soundEnabled", &soundEnabled);
  b.field("start", [this] { return nlohmann::ordered_json(startPending()); });
  b.field("isFreeGemAd", &isFreeGemAd);
  b.field("lastOnline", &lastOnline);
  b.field("lastEnergyTimer", &lastEnergyTimer);
  b.field("lastGemAdTimer", &lastGemAdTimer);
  b.field("candiesSold", &candiesSold);
  b.field("coinsSpent", &coinsSpent);
  b.field("gemsSpent", &gemsSpent);
  b.field("gamesPlayed", &gamesPlayed);
  b.field("highScore", &highScore);
  b.field("timesCompleted", &timesCompleted);
  b.field("gameOverAds", &gameOverAds);
  b.field("adAppId", [this] { return nlohmann::ordered_json(adSlots_->adAppId); });
  b.field("adReward", [this] { return nlohmann::ordered_json(adSlots_->adReward); });
  b.field("interstitial", [this] {
    return adSlots_->interstitial ? nlohmann::ordered_json(adSlots_->interstitialUnitId)
                                  : nlohmann::ordered_json();
  });
  b.field("rewarded", [this] {
    return adSlots_->rewarded ? nlohmann::ordered_json(adSlots_->rewardedUnitId) : nlohmann::ordered_json();
  });
  b.field("recordLoaded", &recordLoaded_);
  b.field("CubeSpawner.dropChest", &CubeSpawner::dropChest);
  b.field("CubeSpawner.chestDropped", &CubeSpawner::chestDropped);
  b.field("CubeSpawner.spawnTimer", [] { return nlohmann::ordered_json(CubeSpawner::currentSpawnTimer()); });
  b.field("CubeSpawner.speedTimer", [] { return nlohmann::ordered_json(CubeSpawner::currentSpeedTimer()); });

  b.op("toScoreBoard", [this] { toScoreBoard(); });
  b.op("toStoreRating", [this] { toStoreRating(); });
  b.op("toSettings", [this] { toSettings(); });
  b.op("toStore", [this] { toStore(); });
  b.op("closeSettingsButton", [this] { closeSettingsButton(); });
  b.op("closeStoreButton", [this] { closeStoreButton(); });
  b.op("onMusicButtonPressed", [this] { onMusicButtonPressed(); });
  b.op("onSoundButtonPressed", [this] { onSoundButtonPressed(); });
  b.op("onTutorialButtonPresed", [this] { onTutorialButtonPresed(); });
  b.op("toVideo", [this] { toVideo(); });
  b.op("chestAdButtonPressed", [this] { chestAdButtonPressed(); });
  b.op("offlineIncomeAdButtonPressed", [this] { offlineIncomeAdButtonPressed(); });
  b.op("offlineIncomeAdButtonClose", [this] { offlineIncomeAdButtonClose(); });
}

}  // namespace game
