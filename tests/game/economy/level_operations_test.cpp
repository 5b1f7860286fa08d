// Selling, upgrading, boosting and unlocking, with their refusals.
#include "economy_test_support.h"
#include "engine/animator.h"
#include "engine/button.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"

namespace game::testing {
namespace {

using LevelOperationsTest = EconomyTest;

// The candy check comes before anything is changed, so a refused sale starts no trip, plays no
// sound and leaves the vehicle's button usable.
TEST_F(LevelOperationsTest, TransportWithoutCandyShowsTheAlertAndChangesNothing) {
  GameHandler& h = loadGame();
  soundsPlayed();
  h.transport(0);
  EXPECT_TRUE(active("AlertPanel"));
  EXPECT_EQ(text("AlertPanel/0/0"), "You don't have candy to sell!");
  EXPECT_FALSE(h.isTransportRegen[0]);
  EXPECT_EQ(h.candiesSold, 0);
  EXPECT_TRUE(object("Vehicles[0]").getComponent<engine::Button>()->enabled());
  EXPECT_TRUE(soundsPlayed().empty());
}

// A trip sells the smaller of the candy held and the limit of 20, at one coin each: 15 sells 15,
// and 50 sells 20 and keeps 30. The case of exactly 20 empties the stock.
TEST_F(LevelOperationsTest, TransportSellsUpToTheSellLimit) {
  struct Case {
    double candy;
    double sold;
  };
  for (const Case& c : {Case{15, 15}, Case{50, 20}, Case{20, 20}}) {
    SCOPED_TRACE(c.candy);
    restartGame();
    // This total is kept in the local store and not in the record, so it is zeroed by hand;
    // otherwise a case could start from the 15 sold in the one before.
    store.setString(localkeys::kCandiesSold, "0");
    GameHandler& h = openWith(savedRecord({{"candy", c.candy}}, 0));
    ASSERT_EQ(h.sellLimits[0], 20);
    soundsPlayed();
    h.transport(0);
    EXPECT_EQ(h.candiesToSell, c.sold);
    EXPECT_EQ(h.coin, c.sold);
    EXPECT_EQ(h.candy, c.candy - c.sold);
    EXPECT_EQ(h.candiesSold, c.sold);
    EXPECT_EQ(store.getString(localkeys::kCandiesSold), defaultDecimalText(c.sold));
    EXPECT_EQ(text("CoinText"), defaultDecimalText(c.sold));
    EXPECT_TRUE(h.isTransportRegen[0]);
    EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"coin"});
    const auto stored = storedRecordJson();
    EXPECT_EQ((*stored)["coin"], c.sold);  // the sale was saved
    EXPECT_EQ((*stored)["lastOnline"], clock.nowSeconds());

    h.transport(0);  // still on its trip: ignored
    EXPECT_EQ(h.coin, c.sold);
    // Two of the cases have no candy left by now, and still no alert appears: the check for a
    // running trip comes before the check for candy.
    EXPECT_FALSE(active("AlertPanel"));
  }
}

// One coin short is refused with nothing spent, and the exact price is accepted. Going from one
// upgrade to two doubles the sell limit (20 to 40), the booster price (20 to 40), the income (1 to
// 2) and the next upgrade's price (40 to 80).
TEST_F(LevelOperationsTest, UpgradeNeedsExactlyItsPrice) {
  GameHandler& h = openWith(savedRecord({{"coin", 39}}, 0));
  EXPECT_EQ(h.boosterPrices[0], 20);
  EXPECT_EQ(h.incomes[0], 1);
  h.upgrade(0);
  EXPECT_EQ(text("AlertPanel/0/0"), "You need 40 Coins!");
  EXPECT_EQ(h.levelUpgrades[0], 1);
  EXPECT_EQ(h.coin, 39);

  h.coin = 40;
  h.upgrade(0);
  EXPECT_EQ(h.coin, 0);
  EXPECT_EQ(h.levelUpgrades[0], 2);
  EXPECT_EQ(h.sellLimits[0], 40);
  EXPECT_EQ(h.boosterPrices[0], 40);
  EXPECT_EQ(h.incomes[0], 2);
  EXPECT_EQ(h.income, 2);
  EXPECT_EQ(h.coinsSpent, 40);
  EXPECT_EQ(store.getString(localkeys::kCoinsSpent), "40");
  EXPECT_EQ(text("LimitTexts[0]"), "40");
  EXPECT_EQ(text("IncomeText"), "2 / min");
  h.upgrade(0);
  EXPECT_EQ(text("AlertPanel/0/0"), "You need 80 Coins!");
  EXPECT_EQ((*storedRecordJson())["upgrades"][0], 2);
}

// The level field counts the open levels, so it is also the index of the lowest locked one.
// Unlocking gives that level its first upgrade straight away, and its income of 100 joins the 1 of
// level 0 to make 101.
TEST_F(LevelOperationsTest, UnlockOpensTheLowestLockedLevel) {
  GameHandler& h = openWith(savedRecord({{"coin", 999}}, 0));
  h.unlockLevel(1);
  EXPECT_EQ(text("AlertPanel/0/0"), "You need 1 K Coins!");
  EXPECT_EQ(h.level, 1);

  h.coin = 1000;
  h.unlockLevel(1);
  EXPECT_EQ(h.coin, 0);
  EXPECT_EQ(h.level, 2);
  EXPECT_EQ(h.levelUpgrades[1], 1);
  EXPECT_EQ(h.sellLimits[1], 3000);
  EXPECT_EQ(h.boosterPrices[1], 6000);
  EXPECT_EQ(h.incomes[1], 100);
  EXPECT_EQ(h.income, 101);
  EXPECT_EQ(h.coinsSpent, 1000);
  EXPECT_FALSE(active("LockPanels[1]"));
  EXPECT_TRUE(active("UpgradePanels[1]"));
  EXPECT_TRUE(active("BoostPanels[1]"));
  EXPECT_EQ(text("LimitTexts[1]"), "3 K");
  EXPECT_TRUE(object("Vehicles[1]").getComponent<engine::Button>()->interactable());
  EXPECT_TRUE(object("LevelPanels[1]").getComponent<engine::Button>()->interactable());
  EXPECT_FALSE(object("LevelStatsLocked[1]").activeSelf());
  EXPECT_TRUE(object("LevelStatsTitle[1]").activeSelf());
  EXPECT_EQ((*storedRecordJson())["level"], 2);
  // No coins are left, so this call is refused and serves to read the price of the second upgrade
  // from the alert.
  h.upgrade(1);
  EXPECT_EQ(text("AlertPanel/0/0"), "You need 9 K Coins!");
}

TEST_F(LevelOperationsTest, OnlyTheLowestLockedLevelCanBeUnlocked) {
  // With this many coins, a refusal below can't be a matter of price.
  GameHandler& h = openWith(savedRecord({{"coin", 1e12}}, 0));
  frame();
  auto pressable = [this](int i) {
    return object("UnlockButton[" + std::to_string(i) + "]").getComponent<engine::Button>()->pressable();
  };
  EXPECT_TRUE(pressable(1));
  EXPECT_FALSE(pressable(2));
  h.unlockLevel(3);  // out of order: would make the level count lie
  h.unlockLevel(0);  // already open
  EXPECT_EQ(h.level, 1);
  EXPECT_TRUE(press("UnlockButton[1]"));
  frame();
  EXPECT_EQ(h.level, 2);
  EXPECT_FALSE(active("UnlockButton[1]"));
  EXPECT_TRUE(pressable(2));
  EXPECT_FALSE(pressable(3));
}

// The gem price equals the booster price, 20 at one upgrade. A second call while a booster is held
// is ignored without charge or alert, even with gems to spare.
TEST_F(LevelOperationsTest, BoostNeedsGemsAndIsHeldOnce) {
  GameHandler& h = openWith(savedRecord({{"gem", 19}}, 0));
  h.boost(0);
  EXPECT_EQ(text("AlertPanel/0/0"), "You need 20 Gems!");
  EXPECT_FALSE(h.levelBoosters[0]);
  // Closes the first refusal's alert, so that the last check can tell whether the repeated call
  // opened one.
  h.closeAlert();

  h.gem = 20;
  soundsPlayed();
  h.boost(0);
  EXPECT_TRUE(h.levelBoosters[0]);
  EXPECT_EQ(h.gem, 0);
  EXPECT_EQ(h.gemsSpent, 20);
  EXPECT_EQ(store.getString(localkeys::kGemsSpent), "20");
  EXPECT_EQ(text("GemText"), "0");
  EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"upgrade"});
  EXPECT_EQ((*storedRecordJson())["gem"], 19);  // boosting does not save

  h.gem = 100;
  h.boost(0);
  EXPECT_EQ(h.gem, 100);
  EXPECT_FALSE(active("AlertPanel"));
}

// The total has to match the per-level incomes after both ways of changing them, an upgrade of an
// open level and an unlock. Three levels are open at the start, so index 3 is the next to unlock
// and the sum then covers four.
TEST_F(LevelOperationsTest, IncomeStaysTheSumOfTheUnlockedLevels) {
  GameHandler& h =
      openWith(savedRecord({{"coin", 2e9}, {"level", 3}, {"upgrades", {4, 2, 1, 0, 0, 0, 0, 0, 0, 0}}}, 0));
  h.upgrade(1);
  h.unlockLevel(3);
  double sum = 0;
  for (int j = 0; j < 4; ++j) {
    sum += h.incomes[j];
  }
  EXPECT_EQ(h.income, sum);
  EXPECT_EQ(h.level, 4);
}

}  // namespace
}  // namespace game::testing
