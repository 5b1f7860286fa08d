// Start-up of the game scene, the record's arrival, and the saves at pause, resume and quit.
#include <cmath>

#include "economy_test_support.h"
#include "engine/slider.h"
#include "game/persistence/local_keys.h"

namespace game::testing {
namespace {

using StartUpTest = EconomyTest;

TEST_F(StartUpTest, NewPlayerGetsTheDefaultRecordWrittenAndShown) {
  GameHandler& h = loadGame();

  const auto stored = storedRecordJson();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["level"], 1);
  EXPECT_EQ((*stored)["energy"], 10);
  EXPECT_EQ((*stored)["upgrades"], nlohmann::json({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((*stored)["coin"], 0);
  EXPECT_EQ((*stored)["lastOnline"], 0);

  EXPECT_EQ(h.level, 1);
  EXPECT_EQ(h.offlineIncome, 0);
  EXPECT_EQ(h.energy, 10);
  EXPECT_FALSE(h.isEnergyRegen);
  EXPECT_FLOAT_EQ(h.EnergyBar->value(), 1.0f);
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_EQ(text("LimitTexts[0]"), "20");
  EXPECT_EQ(text("IncomeText"), "1 / min");
  EXPECT_FALSE(active("LoadingPanel"));
  EXPECT_FALSE(active("OfflineIncomeAdPanel"));
  EXPECT_TRUE(h.isFreeGemAd);
  EXPECT_EQ(text("FreeGemAdTimerText"), "Free Gem");
}

TEST_F(StartUpTest, StartUpFillsThePriceTableTimersAndLockLabels) {
  // Whatever the previous visit left, a new visit starts with idle vehicles and no boosters.
  GameHandler& first = openWith(savedRecord({{"candy", 100}, {"gem", 100}}, 0));
  first.transport(0);
  first.boost(0);
  restartGame();

  load(kGameScene);
  GameHandler& h = handler();
  const double prices[] = {10, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18, 1e21, 1e24, 1e27};
  for (int i = 0; i < kLevelCount; ++i) {
    EXPECT_EQ(h.levelPrices[i], prices[i]) << i;
    EXPECT_EQ(h.transportRegenTimers[i], h.transportRegenTimes[i]) << i;
    EXPECT_FALSE(h.isTransportRegen[i]) << i;
    EXPECT_FALSE(h.levelBoosters[i]) << i;
  }
  EXPECT_EQ(h.transportRegenTimers[0], 5);
  EXPECT_EQ(h.transportRegenTimers[9], 90);
  EXPECT_EQ(text("LockPanels[1]/0/0"), "1 K");
  EXPECT_EQ(text("LockPanels[9]/0/0"), "1 o");
  EXPECT_EQ(text("LockPanels[0]/0/0"), "");
  EXPECT_EQ(h.incomeTimer, h.tuning().incomeTime);
}

TEST_F(StartUpTest, EmptyStoreGivesZeroStatisticsAndAudioOn) {
  store.setString(localkeys::kHighScore, "not a number");
  GameHandler& h = loadGame();
  EXPECT_EQ(h.candiesSold, 0);
  EXPECT_EQ(h.coinsSpent, 0);
  EXPECT_EQ(h.gemsSpent, 0);
  EXPECT_EQ(h.gamesPlayed, 0);
  EXPECT_EQ(h.highScore, 0);
  EXPECT_EQ(h.timesCompleted, 0);
  EXPECT_TRUE(h.musicEnabled);
  EXPECT_TRUE(h.soundEnabled);
  EXPECT_TRUE(object("MusicTick").activeSelf());
  EXPECT_TRUE(object("SoundTick").activeSelf());
  EXPECT_EQ(engine().mixer().getFloat("Music"), 0.0f);
  EXPECT_EQ(engine().mixer().getFloat("SoundFX"), 0.0f);
}

TEST_F(StartUpTest, StoredStatisticsAreRead) {
  store.setString(localkeys::kCandiesSold, "1234.5");
  store.setString(localkeys::kHighScore, "1e+20");
  store.setInt(localkeys::kTimesCompleted, 3);
  GameHandler& h = loadGame();
  EXPECT_EQ(h.candiesSold, 1234.5);
  EXPECT_EQ(h.highScore, 1e20);
  EXPECT_EQ(h.timesCompleted, 3);
}

class SignedOutStartUpTest : public SceneFixture {};

TEST_F(SignedOutStartUpTest, WithoutAUserMusicIsAppliedButNoRecordIsRead) {
  store.setInt(localkeys::kMusicEnabled, 0);
  load(kGameScene);
  frames(3);
  GameHandler& h = handler();
  EXPECT_FALSE(object("MusicTick").activeSelf());
  EXPECT_EQ(engine().mixer().getFloat("Music"), -80.0f);
  EXPECT_EQ(engine().mixer().getFloat("SoundFX"), 0.0f);
  EXPECT_EQ(h.user, std::nullopt);
  for (double price : h.levelPrices) {
    EXPECT_EQ(price, 0);
  }
  EXPECT_FALSE(h.recordLoaded());
  EXPECT_TRUE(active("LoadingPanel"));
}

TEST_F(StartUpTest, HostileRecordStaysWithinTheTenLevels) {
  putRecord(R"({"coin": -5, "level": 1e30, "energy": 99, "upgrades": [1, 2, "x", null, -4],
               "lastOnline": -10, "lastEnergyTimer": 1e300})");
  GameHandler& h = loadGame();
  EXPECT_EQ(h.level, 10);
  EXPECT_EQ(h.energy, 10);
  EXPECT_GE(h.coin, 0);
  for (int i = 0; i < kLevelCount; ++i) {
    EXPECT_TRUE(std::isfinite(h.sellLimits[i])) << i;
  }
  EXPECT_FALSE(active("LockPanels[9]"));
  bool logged = false;
  for (const std::string& line : engine().log().drain()) {
    logged |= line.find("player record mended") == 0;
  }
  EXPECT_TRUE(logged);
}

TEST_F(StartUpTest, RecordIsRestoredOnTheNextVisit) {
  GameHandler& first = openWith(savedRecord({{"coin", 5000}, {"gem", 40}}, 0));
  first.unlockLevel(1);
  first.upgrade(0);
  quit();
  restartGame();

  GameHandler& h = loadGame();
  EXPECT_EQ(h.level, 2);
  EXPECT_EQ(h.coin, 5000 - 1000 - 40);
  EXPECT_EQ(h.gem, 40);
  EXPECT_EQ(h.levelUpgrades[0], 2);
  EXPECT_EQ(h.levelUpgrades[1], 1);
}

// No save may write before this visit's record has been applied: the fields still hold level 0
// and zeros then.
TEST_F(StartUpTest, NothingIsWrittenBeforeTheRecordIsLoaded) {
  const std::string saved = savedRecord({{"coin", 777}, {"level", 3}}, 30).dump();
  putRecord(saved);

  struct Case {
    const char* what;
    bool offlineAtLoad;
  };
  for (const Case& c :
       {Case{"offline start, pause, quit", true}, Case{"pause before the first frame", false}}) {
    SCOPED_TRACE(c.what);
    restartGame();
    setOffline(c.offlineAtLoad);
    load(kGameScene);
    engine().applicationPause(true);  // before any frame: the read may already be in, not applied
    if (c.offlineAtLoad) {
      waitForCloud();
      frames(2);
      EXPECT_FALSE(handler().recordLoaded());
      EXPECT_TRUE(active("LoadingPanel"));
      engine().applicationPause(false);
      setOffline(false);
    }
    quit();
    EXPECT_EQ(nlohmann::json::parse(*storedRecord()), nlohmann::json::parse(saved));
  }
}

TEST_F(StartUpTest, PauseAndResumeEachSaveTheStampedRecord) {
  GameHandler& h = openWith(savedRecord({{"energy", 4}}, 0));
  frames(60);  // one second off the energy countdown
  engine().applicationPause(true);
  EXPECT_EQ(h.lastOnline, clock.nowSeconds());
  EXPECT_EQ(h.lastEnergyTimer, 178);  // 179.x truncated... one second and a frame have run
  const std::int64_t pausedAt = clock.nowSeconds();
  EXPECT_EQ((*storedRecordJson())["lastOnline"], pausedAt);  // the pause wrote
  clock.advance(500);
  engine().applicationPause(false);
  const auto stored = storedRecordJson();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["lastOnline"], pausedAt + 500);
  // The 500 s in the background refilled as 500 s away would: 178 s to the first unit, then one
  // more full period, and 38 s left of the one after.
  EXPECT_EQ((*stored)["energy"], 6);
  EXPECT_EQ((*stored)["lastEnergyTimer"], 38);
}

// A window that lost the focus is paused but its frames go on, and they pay their own time: the
// resume must not pay it again.
TEST_F(StartUpTest, FramesThatRunWhilePausedAreNotPaidAgainOnResume) {
  GameHandler& h =
      openWith(savedRecord({{"energy", 4}, {"level", 2}, {"upgrades", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}}}, 0));
  engine().applicationPause(true);
  frames(600, 1.0f);  // ten minutes of frames
  const double coin = h.coin;
  const float energy = h.energy;
  ASSERT_GT(energy, 4.0f);
  engine().applicationPause(false);
  EXPECT_EQ(h.coin, coin);
  EXPECT_EQ(h.energy, energy);
  EXPECT_FALSE(active("OfflineIncomeAdPanel"));
}

}  // namespace
}  // namespace game::testing
