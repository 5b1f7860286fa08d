// The frame routine's rebuild after the record arrives, and the clocks that run every frame.
#include <algorithm>

#include "economy_test_support.h"
#include "engine/animator.h"
#include "engine/button.h"
#include "engine/slider.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"

namespace game::testing {
namespace {

using EconomyClockTest = EconomyTest;

// Level 0 with one upgrade has income levelPrice * 2 / 20 per minute; setting its price after
// start-up and before the record is applied gives any income the table needs.
GameHandler& openWithIncome(EconomyTest& test, double income, std::int64_t awaySeconds, GameHandler*& out) {
  // load() leaves the record unapplied, so the price written below is in place before settle()
  // runs the rebuild that works out the income and the pay for time away. loadGame() would apply
  // the record first, and the override would come too late.
  test.putRecord(test.savedRecord({}, awaySeconds).dump());
  test.load(kGameScene);
  out = &test.handler();
  // The factor of 10 inverts price * 2 / 20: an income of 48 needs a price of 480, and 480 * 2 /
  // 20 = 48.
  out->levelPrices[0] = income * 10;
  return *out;
}

// messageWritten and panelShown are separate because a small credit is paid and written into the
// label while the panel stays hidden.
struct AwayCase {
  double income;
  std::int64_t away;
  double credited;
  bool messageWritten;
  bool panelShown;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the failing
// row, where it would otherwise print the raw bytes of the struct.
void PrintTo(const AwayCase& c, std::ostream* os) {
  *os << c.away << " s away at " << c.income << " per minute";
}

// The fixture is already a test class, so it takes WithParamInterface; TestWithParam would bring
// in a second ::testing::Test base.
class AwayIncomeTest : public EconomyTest, public ::testing::WithParamInterface<AwayCase> {};

// Credit is whole minutes * income / 24, with halves rounded to the even number. 359 s at 48 is 5
// minutes and 5 * 48 / 24 = 10; 180 s at 12 is 3 * 12 / 24 = 1.5, which becomes 2.
TEST_P(AwayIncomeTest, WholeMinutesAwayPayATwentyFourthOfIncome) {
  const AwayCase c = GetParam();
  GameHandler* h = nullptr;
  openWithIncome(*this, c.income, c.away, h);
  settle();
  // Each later amount rests on this income, so the test stops here if the price override did not
  // reach the rebuild.
  ASSERT_EQ(h->income, c.income);
  EXPECT_EQ(h->offlineIncome, c.credited);
  // The record starts with 0 coins, so the balance equals the credit: it is paid during the
  // rebuild, without waiting for the panel or an ad.
  EXPECT_EQ(h->coin, c.credited);
  const std::string message = text("OfflineIncomeAdPanel/0/0");
  if (c.messageWritten) {
    EXPECT_EQ(message,
              "Offline Income: " + defaultDecimalText(c.credited) + "                 10 X Offline Income?");
  } else {
    EXPECT_EQ(message, "");
  }
  EXPECT_EQ(active("OfflineIncomeAdPanel"), c.panelShown);
}

// The two ad offers state the rewards the tuning pays: the chest's total and the extra on top of
// the offline income.
TEST_F(EconomyClockTest, TheAdOffersStateTheTunedRewards) {
  // The tuning is set before the scene opens. 360 s at 48 pays 6 * 48 / 24 = 12, and the label
  // keeps that 12 beside the tuned factor of 2 instead of multiplying it.
  EconomyTuning tuning;
  tuning.chestAdFactor = 4;
  tuning.offlineAdExtra = 2;
  useTuning(tuning);
  GameHandler* h = nullptr;
  openWithIncome(*this, 48, 360, h);
  settle();
  EXPECT_EQ(text("OfflineIncomeAdPanel/0/0"), "Offline Income: 12                 2 X Offline Income?");
  EXPECT_EQ(text("ChestAdButton"), "4 X Candy (Video)");
}

// The first two rows sit one second apart on either side of the sixth whole minute: both are paid,
// but only the second opens the panel.
INSTANTIATE_TEST_SUITE_P(Table, AwayIncomeTest,
                         ::testing::Values(AwayCase{48, 359, 10, true, false},  // 5 minutes
                                           AwayCase{48, 360, 12, true, true},   // 6 minutes
                                           AwayCase{12, 60, 0, false, false},   // 0.5 rounds to even 0
                                           AwayCase{12, 180, 2, true, false},   // 1.5 rounds to even 2
                                           AwayCase{48, 0, 0, false, false},    // not away at all
                                           AwayCase{48, -600, 0, false, false}  // clock behind the save
                                           ));

// A lastOnline of 0 means no known save time. Read as a real time, it would count the whole clock
// as time away; instead nothing is paid, the saved 20 s of energy countdown gives way to a full
// 180 s, and the 900 s gem countdown is dropped so the offer is open.
TEST_F(EconomyClockTest, NeverSavedRecordPaysNothingAndRestartsEnergy) {
  // The members given here overwrite the defaults, so lastOnline stays 0 whatever the seconds
  // argument says.
  putRecord(
      savedRecord({{"energy", 3}, {"lastOnline", 0}, {"lastEnergyTimer", 20}, {"lastGemAdTimer", 900}}, 0)
          .dump());
  GameHandler& h = loadGame();
  EXPECT_EQ(h.offlineIncome, 0);
  EXPECT_FALSE(active("OfflineIncomeAdPanel"));
  EXPECT_EQ(h.energy, 3);
  EXPECT_TRUE(h.isEnergyRegen);
  EXPECT_EQ(text("EnergyTimerText"), "2:59");  // 180 s, one frame already counted
  EXPECT_TRUE(h.isFreeGemAd);
  EXPECT_TRUE(object("VideoAdButton").getComponent<engine::Button>()->enabled());
}

struct EnergyCase {
  std::int64_t away;
  float energy;
  bool running;
  // Compared only when running is true; a row with full energy carries 0 as a filler.
  float timer;
};

void PrintTo(const EnergyCase& c, std::ostream* os) {
  *os << c.away << " s away";
}

class EnergyCatchUpTest : public EconomyTest, public ::testing::WithParamInterface<EnergyCase> {};

// Starting from energy 7 with 100 s left of a 180 s period, 400 s away gives one unit at 100 s and
// another at 280 s; the remaining 120 s leave 60 on the countdown. At 460 s the third unit lands
// exactly and the countdown stops.
TEST_P(EnergyCatchUpTest, AwayTimeRefillsWholePeriods) {
  const EnergyCase c = GetParam();
  putRecord(savedRecord({{"energy", 7}, {"lastEnergyTimer", 100}}, c.away).dump());
  // The steps are taken one by one because the frame inside loadGame() already takes time off the
  // countdown, and the timers below are compared exactly.
  load(kGameScene);
  waitForCloud();
  frame(0.0f);  // a frame of no time: the rebuild's values as they are
  GameHandler& h = handler();
  EXPECT_EQ(h.energy, c.energy);
  EXPECT_EQ(h.isEnergyRegen, c.running);
  EXPECT_FLOAT_EQ(h.EnergyBar->value(), c.energy / 10.0f);
  if (c.running) {
    EXPECT_EQ(h.energyRegenTimer, c.timer);
    EXPECT_EQ(text("EnergyTimerText"), convertToMinuteForm(c.timer));
  } else {
    EXPECT_EQ(text("EnergyTimerText"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EnergyCatchUpTest,
                         ::testing::Values(EnergyCase{50, 7, true, 50}, EnergyCase{100, 8, true, 180},
                                           EnergyCase{400, 9, true, 60}, EnergyCase{460, 10, false, 0},
                                           EnergyCase{1'000'000'000, 10, false, 0},
                                           // no time away, or a clock behind the save: a full period
                                           // again, the saved remainder dropped
                                           EnergyCase{0, 7, true, 180}, EnergyCase{-600, 7, true, 180}));

// The catch-up counts whole periods of the tuned length, whatever it is: periods shorter than a
// minute (which once divided by zero), not a whole number of minutes, or fractional.
TEST_F(EconomyClockTest, AwayTimeRefillsWholePeriodsOfTheTunedLength) {
  struct Case {
    float period;
    std::int64_t saved;  // seconds left on the countdown when saved, energy 7
    std::int64_t away;
    float energy;
    float timer;  // 0: full, the countdown off
  };
  // With a 2.5 s period, 2 s saved and 6 s away, units arrive at 2 s and 4.5 s, and 1.5 s of the
  // next period leaves 1. The 30 s rows with 69 and 70 s away check the last second before full
  // energy and the moment it is reached.
  for (const Case& c :
       {Case{1, 1, 2, 9, 1}, Case{1, 1, 3, 10, 0}, Case{30, 10, 40, 9, 30}, Case{30, 10, 69, 9, 1},
        Case{30, 10, 70, 10, 0}, Case{59, 10, 68, 8, 1}, Case{90, 10, 140, 9, 50}, Case{150, 10, 309, 9, 1},
        Case{2.5f, 2, 6, 9, 1}, Case{180, 10, 50, 8, 140}, Case{180, 10, 200, 9, 170}}) {
    SCOPED_TRACE(::testing::Message() << c.period << " s a unit, away " << c.away << " s");
    EconomyTuning tuning;
    tuning.energyRegenTime = c.period;
    useTuning(tuning);
    putRecord(savedRecord({{"energy", 7}, {"lastEnergyTimer", c.saved}}, c.away).dump());
    load(kGameScene);
    waitForCloud();
    frame(0.0f);
    GameHandler& h = handler();
    EXPECT_EQ(h.energy, c.energy);
    EXPECT_EQ(h.isEnergyRegen, c.timer > 0);
    if (c.timer > 0) {
      EXPECT_FLOAT_EQ(h.energyRegenTimer, c.timer);
    }
  }
}

TEST_F(EconomyClockTest, FullEnergyIgnoresTheSavedCountdown) {
  GameHandler& h = openWith(savedRecord({{"energy", 10}, {"lastEnergyTimer", 30}}, 1000));
  EXPECT_EQ(h.energy, 10);
  EXPECT_FALSE(h.isEnergyRegen);
  EXPECT_FLOAT_EQ(h.EnergyBar->value(), 1.0f);
  EXPECT_EQ(text("EnergyTimerText"), "");
}

// 3000 s saved less 1000 s away leaves 2000 s, shown as 33:20. Reaching zero exactly already opens
// the offer, and so does a time away that is zero or negative, which drops the saved remainder.
TEST_F(EconomyClockTest, FreeGemCountdownResumesFromTheSavedRemainder) {
  struct Case {
    std::int64_t away;
    bool offered;
    const char* label;
  };
  for (const Case& c :
       {Case{1000, false, "33:20"}, Case{3000, true, "Free Gem"}, Case{5000, true, "Free Gem"},
        Case{0, true, "Free Gem"}, Case{-600, true, "Free Gem"}}) {
    SCOPED_TRACE(c.away);
    restartGame();
    putRecord(savedRecord({{"lastGemAdTimer", 3000}}, c.away).dump());
    load(kGameScene);
    waitForCloud();
    frame(0.0f);
    GameHandler& h = handler();
    EXPECT_EQ(h.isFreeGemAd, c.offered);
    EXPECT_EQ(object("VideoAdButton").getComponent<engine::Button>()->enabled(), c.offered);
    EXPECT_EQ(text("FreeGemAdTimerText"), c.label);
  }
}

TEST_F(EconomyClockTest, FreeGemCountdownEndsWithTheOfferAgain) {
  // 3 s saved less 1 s away leaves about 2 s, so the 30 short frames stop inside the last two
  // seconds and the label shows the whole second, 0:01.
  GameHandler& h = openWith(savedRecord({{"lastGemAdTimer", 3}}, 1));
  EXPECT_FALSE(h.isFreeGemAd);
  frames(30);
  EXPECT_EQ(text("FreeGemAdTimerText"), "0:01");
  frames(100);
  EXPECT_TRUE(h.isFreeGemAd);
  EXPECT_EQ(text("FreeGemAdTimerText"), "Free Gem");
  EXPECT_TRUE(object("VideoAdButton").getComponent<engine::Button>()->enabled());
}

TEST_F(EconomyClockTest, IncomeIsPaidEveryMinuteWithTheCoinSound) {
  GameHandler& h = openWith(savedRecord({}, 0));  // income 1 per minute
  // The result is dropped on purpose: sounds from opening the scene must not enter the count
  // below.
  soundsPlayed();
  // 59 s leaves just under one second of the minute, so nothing is paid yet; the 1.5 s frame then
  // crosses the end.
  frames(59, 1.0f);
  EXPECT_EQ(h.coin, 0);
  frame(1.5f);
  EXPECT_EQ(h.coin, 1);
  EXPECT_EQ(h.incomeTimer, 60);  // the overshoot is dropped
  EXPECT_EQ(text("CoinText"), "1");
  const auto sounds = soundsPlayed();
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "coin"), 1);
}

TEST_F(EconomyClockTest, IncomeSoundPlaysEvenBeforeAnyIncome) {
  setOffline(true);  // the record never arrives: income stays 0
  load(kGameScene);
  soundsPlayed();
  // One frame longer than a minute ends the income period once. The clock and its sound do not
  // depend on the record or on the amount paid.
  frame(61.0f);
  const auto sounds = soundsPlayed();
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "coin"), 1);
  EXPECT_EQ(handler().coin, 0);
}

TEST_F(EconomyClockTest, EnergyRefillsOnePeriodAtATimeUpToTen) {
  GameHandler& h = openWith(savedRecord({{"energy", 8}, {"lastEnergyTimer", 2}}, 1));
  EXPECT_NEAR(h.energyRegenTimer, 1.0f, 0.02f);
  // About 1 s was left, so this frame overshoots by half a second; the next period still starts at
  // the full 180.
  frame(1.5f);
  EXPECT_EQ(h.energy, 9);
  EXPECT_EQ(h.energyRegenTimer, 180);
  EXPECT_TRUE(h.isEnergyRegen);
  frames(181, 1.0f);
  EXPECT_EQ(h.energy, 10);
  EXPECT_FALSE(h.isEnergyRegen);
  EXPECT_EQ(text("EnergyTimerText"), "");
  EXPECT_FLOAT_EQ(h.EnergyBar->value(), 1.0f);
}

TEST_F(EconomyClockTest, VehicleReturnsAfterItsTripOnlyOnTheEconomyScreen) {
  GameHandler& h = openWith(savedRecord({{"candy", 100}}, 0));
  auto* vehicle = object("Vehicles[0]").getComponent<engine::Button>();
  h.transport(0);
  EXPECT_FALSE(vehicle->enabled());
  EXPECT_EQ(object("Vehicles[0]").getComponent<engine::Animator>()->currentState(), "Ride");
  frames(4, 1.0f);
  EXPECT_TRUE(h.isTransportRegen[0]);
  // The trip's timer keeps falling while the panel is hidden, here below zero after 7 of its 5
  // seconds, but the return is handled only once the panel is active again. Only then is the timer
  // set back to 5.
  h.GamePanel->setActive(false);  // a candy game meanwhile
  frames(3, 1.0f);
  EXPECT_TRUE(h.isTransportRegen[0]);
  EXPECT_LT(h.transportRegenTimers[0], 0);
  h.GamePanel->setActive(true);
  frame();
  EXPECT_FALSE(h.isTransportRegen[0]);
  EXPECT_TRUE(vehicle->enabled());
  EXPECT_EQ(h.transportRegenTimers[0], 5);
  EXPECT_EQ(object("Vehicles[0]").getComponent<engine::Animator>()->currentState(), "RideBack");
}

TEST_F(EconomyClockTest, IdleBoosterWaitsForAFullLoadThenSellsAtTenCoinsSilently) {
  // A full load is 20 candies. With 19 the booster stays armed and takes nothing; the twentieth
  // candy triggers the sale of 20 * 10 = 200 coins.
  GameHandler& h = openWith(savedRecord({{"candy", 19}, {"gem", 20}}, 0));
  h.boost(0);
  frames(5);
  EXPECT_TRUE(h.levelBoosters[0]);
  EXPECT_EQ(h.candy, 19);
  h.candy = 20;
  soundsPlayed();
  frame();
  EXPECT_FALSE(h.levelBoosters[0]);
  EXPECT_EQ(h.candy, 0);
  EXPECT_EQ(h.coin, 200);
  EXPECT_EQ(h.candiesSold, 20);
  EXPECT_EQ(store.getString(localkeys::kCandiesSold), "20");
  EXPECT_EQ(text("StatsOverallLine[3]"), "Candies Sold: 20");
  EXPECT_TRUE(soundsPlayed().empty());
  frames(5);
  EXPECT_EQ(h.coin, 200);  // a booster sells once
}

// The trip itself sells 20 candies for 20 coins and the booster sells 20 more for 200. Bought
// after 1 s, the booster sells at once and ends the trip; bought after 2.5 s, it waits until the
// vehicle is back. Both orders finish at 220.
TEST_F(EconomyClockTest, BoosterHeldDuringATripSellsAndBringsTheVehicleBack) {
  struct Case {
    float waitBefore;  // seconds of the 5 s trip gone when the booster is bought
    bool completesTrip;
  };
  for (const Case& c : {Case{1.0f, true}, Case{2.5f, false}}) {
    SCOPED_TRACE(c.waitBefore);
    restartGame();
    GameHandler& h = openWith(savedRecord({{"candy", 100}, {"gem", 20}}, 0));
    h.transport(0);  // sells 20, 80 left
    frame(c.waitBefore);
    h.boost(0);
    // A frame of no time lets the booster act without moving the trip forward.
    frame(0.0f);
    EXPECT_EQ(h.isTransportRegen[0], !c.completesTrip);
    EXPECT_EQ(h.levelBoosters[0], !c.completesTrip);
    EXPECT_EQ(h.coin, c.completesTrip ? 20 + 200 : 20);
    frames(4, 1.0f);  // the trip ends normally; the booster then sells on its own
    EXPECT_FALSE(h.levelBoosters[0]);
    EXPECT_EQ(h.coin, 220);
  }
}

}  // namespace
}  // namespace game::testing
