#include "game/economy/game_handler.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/rigid_body.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/economy/economy_dump.h"
#include "game/economy/economy_steps.h"
#include "game/persistence/local_keys.h"
#include "game/ui/audio_settings.h"
#include "game/ui/number_format.h"
#include "platform/cloud/auth.h"
#include "platform/key_value_store.h"
#include "platform/wall_clock.h"

namespace game {
namespace {

// The whole seconds left on a countdown of `fullLength` seconds, truncated toward zero, as the
// save record keeps them: one that has run out (and overshot below zero) has 0 left, and none
// has more than its full length.
std::int64_t wholeSecondsLeft(float timer, std::int64_t fullLength) {
  if (!(timer > 0)) return 0;
  if (timer >= static_cast<float>(fullLength)) return fullLength;
  return static_cast<std::int32_t>(timer);
}

// An amount that overflowed saturates at the largest finite one; a NaN, whose value is lost,
// becomes 0. True when it had to be mended.
bool mendAmount(double& amount) {
  if (std::isfinite(amount)) return false;
  amount = amount > 0 ? std::numeric_limits<double>::max() : 0.0;
  return true;
}

}  // namespace

GameHandler::GameHandler(Services& services)
    : levelUpgrades(std::make_shared<LevelUpgrades>()),
      services_(services),
      adSlots_(std::make_unique<AdSlots>(services.ads, AdSlots::Scene::Game, AdSettings::fromEnvironment(),
                                         services.adClock)),
      inbox_(std::make_shared<RecordInbox>()) {
  levelUpgrades->fill(0.0f);
  adSlots_->setRewardGrants({.chestIncome10x = [this] { chestIncome10x(); },
                             .freeGem = [this] { freeGem(); },
                             .offlineIncome10x = [this] { offlineIncome10x(); }});
  buildOperations();
}

// The inbox may outlive this object (a read still under way); it is shared, so nothing to do.
GameHandler::~GameHandler() = default;

void GameHandler::start() {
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
  if (!current) return;  // stays behind the loading cover; the menu signs in first
  user = std::move(current);
  userID = user->userId();

  isPlaying = false;
  isOpen = false;
  inbox_->start.store(false, std::memory_order_relaxed);
  incomeTimer = incomeTime;

  economy::resetLevelPrices(*this);

  loadData(userID);
}

void GameHandler::update() {
  adSlots_->update();
  // Until the record has arrived the scene cannot go on: a failed read is tried again, and the
  // loading cover says it is waiting for the connection.
  const double now = time().timeAsDouble();
  if (inbox_->failed.exchange(false, std::memory_order_acquire)) {
    recordRetry_.failed(now);
    setLoadingText(LoadingPanel, kNoConnectionText);
  }
  if (recordRetry_.due(now)) loadData(userID);
  if (startPending()) {
    applyLoadedRecord();
    rebuild();
  }
  payIncome();
  runFreeGemCountdown();
  runEnergyCountdown();
  runTripsAndBoosters();
  if (isPlaying) candyGameFrame();
  keepAmountsFinite();
  // Paused, yet frames run (a desktop window that lost the focus): they have paid their own
  // time, so the resume's catch-up starts from here. Only the stamps move; nothing is written.
  if (inBackground_ && recordLoaded_) stampSaveFields();
}

void GameHandler::onApplicationPause(bool paused) {
  if (paused) {
    saveStep();
    inBackground_ = true;
    return;
  }
  // Time in the background is time away, as if the app had been closed at the pause's save and
  // opened now. Under a second counts as nothing and keeps the countdowns as they stand.
  if (std::exchange(inBackground_, false) && recordLoaded_ && awayTime()) catchUpTimeAway(/*resuming=*/true);
  saveStep();
}

void GameHandler::onApplicationQuit() {
  saveStep();
}

void GameHandler::loadData(const std::string& uid) {
  if (!usableUserId(uid)) {
    engine().log().line("player record not requested: the user identifier cannot name a record");
    return;
  }
  requestPlayerRecord(playerRecordReference(services_.database, uid), inbox_);
}

void GameHandler::saveDataJSON(const std::string& uid) {
  // Until this visit's record has been applied the fields hold creation values (level 0, all
  // zeros); writing them would wipe the stored progress.
  if (!recordLoaded_ || !usableUserId(uid)) return;
  const PlayerData record(coin, candy, gem, level, energy, levelUpgrades, lastOnline, lastEnergyTimer,
                          lastGemAdTimer);
  databaseReference = playerRecordReference(services_.database, uid);
  writePlayerRecord(*databaseReference, record);
}

void GameHandler::saveStep() {
  keepAmountsFinite();
  stampSaveFields();
  saveDataJSON(userID);
}

void GameHandler::stampSaveFields() {
  lastOnline = services_.clock.nowSeconds();
  lastEnergyTimer = wholeSecondsLeft(energyRegenTimer, PlayerData::kEnergyCountdownSeconds);
  lastGemAdTimer = wholeSecondsLeft(freeGemAdTimer, PlayerData::kFreeGemCountdownSeconds);
}

void GameHandler::keepAmountsFinite() {
  if (mendAmount(coin)) setText(CoinText, convertToAbbrForm(coin));
  if (mendAmount(candy)) setText(CandyText, convertToAbbrForm(candy));
  if (mendAmount(gem)) setText(GemText, convertToAbbrForm(gem));
}

void GameHandler::applyLoadedRecord() {
  RecordInbox& inbox = *inbox_;
  const PlayerData& record = inbox.record;
  if (!inbox.problem.empty()) engine().log().line(inbox.problem);
  coin = record.coin;
  candy = record.candy;
  gem = record.gem;
  level = record.level;
  energy = record.energy;
  if (inbox.created) {
    *levelUpgrades = PlayerData::defaultUpgrades();
  } else if (record.upgrades) {
    levelUpgrades = record.upgrades;
  }
  lastOnline = record.lastOnline;
  lastEnergyTimer = record.lastEnergyTimer;
  lastGemAdTimer = record.lastGemAdTimer;
  recordLoaded_ = true;
}

// --- Shared steps --------------------------------------------------------------------------------

void GameHandler::showAlert(const std::string& message) {
  economy::showAlert(*this, message);
}

void GameHandler::recomputeLevel(int i) {
  economy::recomputeLevel(*this, i);
}

void GameHandler::showLevelUnlocked(int i) {
  economy::showLevelUnlocked(*this, i);
}

void GameHandler::setText(engine::Text* label, const std::string& text) const {
  if (label != nullptr) label->text = text;
}

void GameHandler::playSound(engine::Sound* sound) const {
  if (sound != nullptr) sound->play();
}

void GameHandler::playAnimation(engine::GameObject* object, const char* state) const {
  if (object == nullptr) return;
  if (auto* animator = object->getComponent<engine::Animator>()) animator->play(state);
}

void GameHandler::setVehicleEnabled(int i, bool enabled) const {
  if (Vehicles[i] == nullptr) return;
  if (auto* button = Vehicles[i]->getComponent<engine::Button>()) button->setEnabled(enabled);
}

std::optional<std::int64_t> GameHandler::awayTime() const {
  if (lastOnline == 0) return std::nullopt;
  const std::int64_t now = services_.clock.nowSeconds();
  std::int64_t away = 0;
  // A hostile stamp far in the past must not overflow the subtraction.
  if (__builtin_sub_overflow(now, lastOnline, &away)) return std::nullopt;
  if (away < 1) return std::nullopt;
  return away;
}

double GameHandler::scoreMultiplier() const {
  return economy::scoreMultiplier(level);
}

// --- Driver glue ---------------------------------------------------------------------------------

void GameHandler::buildOperations() {
  operations_.addInt("transport", [this](int i) { transport(i); });
  operations_.addInt("upgrade", [this](int i) { upgrade(i); });
  operations_.addInt("boost", [this](int i) { boost(i); });
  operations_.addInt("unlockLevel", [this](int i) { unlockLevel(i); });
  operations_.addInt("toStats", [this](int page) { toStats(page); });
  operations_.add("toScoreBoard", [this] { toScoreBoard(); });
  operations_.add("toStoreRating", [this] { toStoreRating(); });
  operations_.add("toSettings", [this] { toSettings(); });
  operations_.add("toStore", [this] { toStore(); });
  operations_.add("closeSettingsButton", [this] { closeSettingsButton(); });
  operations_.add("closeStatsButton", [this] { closeStatsButton(); });
  operations_.add("closeStoreButton", [this] { closeStoreButton(); });
  operations_.add("closeAlert", [this] { closeAlert(); });
  operations_.add("onMusicButtonPressed", [this] { onMusicButtonPressed(); });
  operations_.add("onSoundButtonPressed", [this] { onSoundButtonPressed(); });
  operations_.add("onTutorialButtonPresed", [this] { onTutorialButtonPresed(); });
  operations_.add("play", [this] { play(); });
  operations_.addString("playerScore", [](const std::string& type) { playerScore(type); });
  operations_.add("gameOver", [] { gameOver(); });
  operations_.add("openChest", [this] { openChest(); });
  operations_.add("toVideo", [this] { toVideo(); });
  operations_.add("chestAdButtonPressed", [this] { chestAdButtonPressed(); });
  operations_.add("offlineIncomeAdButtonPressed", [this] { offlineIncomeAdButtonPressed(); });
  operations_.add("offlineIncomeAdButtonClose", [this] { offlineIncomeAdButtonClose(); });
}

void GameHandler::dumpFields(nlohmann::ordered_json& fields) const {
  economy::dumpSharedEconomyFields(*this, fields, [&](std::string_view after) {
    if (after == "Mixer") {
      fields["auth"] = auth != nullptr ? nlohmann::ordered_json("Auth") : nlohmann::ordered_json(nullptr);
      fields["user"] = user ? nlohmann::ordered_json(user->userId()) : nlohmann::ordered_json(nullptr);
      fields["databaseReference"] = databaseReference ? nlohmann::ordered_json(databaseReference->path())
                                                      : nlohmann::ordered_json(nullptr);
      fields["userID"] = userID;
    } else if (after == "ChestTextsPanel") {
      fields["SettingsPanel"] = economy::objectName(SettingsPanel);
      fields["StorePanel"] = economy::objectName(StorePanel);
      fields["MusicTick"] = economy::objectName(MusicTick);
      fields["SoundTick"] = economy::objectName(SoundTick);
    } else if (after == "Chest") {
      fields["ChestAdButton"] = economy::objectName(ChestAdButton);
      fields["OfflineIncomeAdPanel"] = economy::objectName(OfflineIncomeAdPanel);
      fields["VideoAdButton"] = economy::objectName(VideoAdButton);
    } else if (after == "IncomeText") {
      fields["FreeGemAdTimerText"] = economy::componentObjectName(FreeGemAdTimerText);
    } else if (after == "income") {
      fields["offlineIncome"] = offlineIncome;
    } else if (after == "incomeTimer") {
      fields["freeGemAdTimer"] = freeGemAdTimer;
    } else if (after == "isTransportRegen") {
      fields["musicEnabled"] = musicEnabled;
      fields["soundEnabled"] = soundEnabled;
    }
  });
  fields["start"] = startPending();
  fields["isFreeGemAd"] = isFreeGemAd;
  fields["lastOnline"] = lastOnline;
  fields["lastEnergyTimer"] = lastEnergyTimer;
  fields["lastGemAdTimer"] = lastGemAdTimer;
  fields["candiesSold"] = candiesSold;
  fields["coinsSpent"] = coinsSpent;
  fields["gemsSpent"] = gemsSpent;
  fields["gamesPlayed"] = gamesPlayed;
  fields["highScore"] = highScore;
  fields["timesCompleted"] = timesCompleted;
  fields["gameOverAds"] = gameOverAds;
  fields["adAppId"] = adSlots_->adAppId;
  fields["adReward"] = adSlots_->adReward;
  fields["interstitial"] = adSlots_->interstitial ? nlohmann::ordered_json(adSlots_->interstitialUnitId)
                                                  : nlohmann::ordered_json(nullptr);
  fields["rewarded"] =
      adSlots_->rewarded ? nlohmann::ordered_json(adSlots_->rewardedUnitId) : nlohmann::ordered_json(nullptr);
  fields["recordLoaded"] = recordLoaded_;
  fields["GameHandler.crushedCandies"] = crushedCandies;
  fields["GameHandler.chestDropped"] = chestDropped;
  fields["GameHandler.candyCrushed"] = candyCrushed;
  fields["GameHandler.isGameOver"] = isGameOver;
  dumpCandyGameFields(fields);
}

}  // namespace game
