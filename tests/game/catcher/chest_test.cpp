// The chest screen and the three reward grants, through the game scene's controller.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "../support/scene_fixture.h"
#include "candy_game_fixture.h"
#include "engine/animator.h"
#include "engine/button.h"
#include "game/ads/ad_slots.h"
#include "game/ui/number_format.h"
#include "spawner_probe.h"

namespace game::testing {
namespace {

class ChestTest : public CandyGameFixture {
 protected:
  // A candy game that ends with a caught chest cube: the chest screen is up, closed.
  GameHandler& onChestScreen(const nlohmann::json& members = {}) {
    // The order matters: the special report has to be in before the loss is handled, or the game
    // would end without a chest. The catch has already paid 50 units into the stock when this
    // returns, and the sounds so far are discarded.
    GameHandler& h = open(members);
    CubeSpawnerProbe::holdDrops();
    h.play();
    GameHandler::playerScore("SpecialScore");
    GameHandler::gameOver();
    frame();
    soundsPlayed();
    return h;
  }
  // Grants a reward without showing an ad. The tag picks which of the three grants is paid, so it
  // must be set before the handler is called.
  void earn(std::string_view tag) {
    handler().ads().adReward = std::string(tag);
    handler().ads().HandleUserEarnedReward({});
  }
  std::string chestState() { return handler().Chest->getComponent<engine::Animator>()->currentState(); }
};

TEST_F(ChestTest, OpeningDrawsATypedAmountForTheLevelAndClosingReturnsToTheEconomy) {
  struct Range {
    double lowest, highest;
  };
  // The type is drawn at random, so the test looks up the limits for whichever came out. They are
  // in units: at level 3 a BRONZE chest may hold up to 99 x 1,000,000.
  const std::map<std::string, Range> ranges = {
      {"BRONZE", {0, 99}}, {"SILVER", {40, 998}}, {"GOLD", {200, 3495}}};
  for (const int level : {1, 3}) {
    SCOPED_TRACE(level);
    restartGame();
    GameHandler& h = onChestScreen({{"level", level}});
    const double multiplier = std::pow(1000.0, level - 1);
    // Taken on the chest screen, because the caught chest cube has already added its own 50 units.
    const double before = h.candy;

    h.openChest();
    EXPECT_TRUE(h.isOpen);
    EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"chestOpen"});
    EXPECT_EQ(chestState(), "OpenChest");
    ASSERT_TRUE(ranges.contains(h.chestType)) << h.chestType;
    const Range r = ranges.at(h.chestType);
    EXPECT_GE(h.chestIncome, r.lowest * multiplier);
    EXPECT_LE(h.chestIncome, r.highest * multiplier);
    // No remainder means the amount is a whole number of units. The multipliers 1 and 1,000,000
    // are exact as doubles, so comparing with 0.0 is sound.
    EXPECT_EQ(std::fmod(h.chestIncome, multiplier), 0.0);
    EXPECT_EQ(text("ChestTextsPanel/0/0"), h.chestType);
    EXPECT_EQ(text("ChestTextsPanel/1/0"), convertToAbbrForm(h.chestIncome));
    EXPECT_EQ(h.candy, before + h.chestIncome);
    EXPECT_EQ(h.CandyText->text, convertToAbbrForm(h.candy));
    EXPECT_EQ(h.gameOverAds, 1);

    // The same call closes an open chest, so a second press must not draw or pay again.
    h.openChest();
    EXPECT_FALSE(h.isOpen);
    EXPECT_EQ(chestState(), "CloseChest");
    EXPECT_TRUE(h.GamePanel->activeSelf());
    EXPECT_FALSE(h.ChestPanel->activeSelf());
    EXPECT_FALSE(h.Chest->child(2)->activeSelf());
    EXPECT_EQ(h.candy, before + h.chestIncome) << "the candy stays";
  }
}

TEST_F(ChestTest, TheThirdCountedEndOffersTheChestAdOnlyWithARewardedAdLoaded) {
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded);
    restartGame();
    GameHandler& h = onChestScreen();
    ads.rewarded().loaded = loaded;
    // Set by hand so that the opening below is the third counted end, without playing two more
    // games first.
    h.gameOverAds = 2;
    h.openChest();
    EXPECT_EQ(h.ChestAdButton->activeSelf(), loaded);
    // The counter goes back to 0 only when the offer is made. Without an ad it becomes 3, so a
    // later end can still make the offer.
    EXPECT_EQ(h.gameOverAds, loaded ? 0 : 3);
    h.openChest();
    EXPECT_FALSE(h.ChestAdButton->activeSelf()) << "the offer goes with its chest";
  }
}

// An offer the player let go must not wait on the next chest screen, where its reward would add
// nine times the previous chest before this one is even opened.
TEST_F(ChestTest, AnOfferLeftUnpressedIsGoneFromTheNextChestScreen) {
  GameHandler& h = onChestScreen();
  ads.rewarded().loaded = true;
  h.gameOverAds = 2;
  h.openChest();
  ASSERT_TRUE(h.ChestAdButton->activeSelf());
  // Closes the chest with the offer unpressed, which is the state the next chest screen must not
  // inherit.
  h.openChest();

  h.play();
  GameHandler::playerScore("SpecialScore");
  GameHandler::gameOver();
  frame();
  ASSERT_TRUE(h.ChestPanel->activeSelf());
  // activeInHierarchy() is also false under a hidden parent, so the chest screen is asserted to be
  // up first.
  EXPECT_FALSE(h.ChestAdButton->activeInHierarchy());
  EXPECT_FALSE(h.isOpen);
}

TEST_F(ChestTest, TenfoldChestIncomeAddsNineMoreAndSaves) {
  GameHandler& h = open({{"candy", 1000}});
  // The stock of 1000 stands for one that already includes this chest's 50. Tenfold therefore adds
  // only nine more: 1000 + 9 x 50 = 1450, while the chest's own amount becomes 500.
  h.chestIncome = 50;
  earn(kChestIncomeReward);
  EXPECT_EQ(h.candy, 1450);
  EXPECT_EQ(h.chestIncome, 500);
  EXPECT_EQ(text("ChestTextsPanel/1/0"), "500");
  EXPECT_EQ(h.CandyText->text, convertToAbbrForm(1450));
  EXPECT_EQ((*storedRecordJson())["candy"], 1450);
}

TEST_F(ChestTest, TenfoldOfflineIncomeAddsTenTimesOnTopAndSaves) {
  GameHandler& h = open({{"coin", 5}});
  // Unlike the chest reward this one pays the full ten times: 5 + 10 x 120 = 1205.
  h.offlineIncome = 120;
  soundsPlayed();
  earn(kOfflineIncomeReward);
  EXPECT_EQ(h.coin, 1205);
  EXPECT_EQ(h.CoinText->text, convertToAbbrForm(1205));
  EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"coin"});
  EXPECT_EQ((*storedRecordJson())["coin"], 1205);
}

TEST_F(ChestTest, FreeGemPaysOneToTwentyTimesTheMultiplierAndRestartsTheCountdown) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE(level);
    restartGame();
    const double multiplier = std::pow(1000.0, level - 1);
    GameHandler& h = open({{"level", level}, {"gem", 3}});
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    // Both ends of the range must turn up. If the 20 amounts are equally likely, the chance that a
    // given one is missing after 400 draws is about one in a billion.
    for (int i = 0; i < 400; ++i) {
      const double before = h.gem;
      earn(kFreeGemReward);
      const double award = h.gem - before;
      ASSERT_EQ(std::fmod(award, multiplier), 0.0);
      lowest = std::min(lowest, award);
      highest = std::max(highest, award);
    }
    EXPECT_EQ(lowest, 1 * multiplier);
    EXPECT_EQ(highest, 20 * multiplier);
    EXPECT_EQ(h.GemText->text, convertToAbbrForm(h.gem));
    EXPECT_FALSE(h.isFreeGemAd);
    // No frame runs after the last reward, so the full hour is still on the timer and can be
    // compared exactly.
    EXPECT_EQ(h.freeGemAdTimer, 3600.0f);
    EXPECT_EQ(h.FreeGemAdTimerText->text, "60:00");
    EXPECT_FALSE(h.VideoAdButton->getComponent<engine::Button>()->enabled());
    EXPECT_EQ((*storedRecordJson())["lastGemAdTimer"], 3600);
  }
}

}  // namespace
}  // namespace game::testing
