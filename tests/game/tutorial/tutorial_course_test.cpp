// The tutorial scene on the shared scene fixture: its start, the whole course with the scripted
// candy game on real physics, the stages whose operation is refused, leaving by the skip button,
// and coming back in the same process.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/scene_fixture.h"
#include "engine/rigid_body.h"
#include "engine/slider.h"
#include "game/catcher/candy_game.h"
#include "game/tutorial/tutorial_handler.h"
#include "game/ui/number_format.h"
#include "tutorial_probe.h"

namespace game::testing {
namespace {

class TutorialTest : public SceneFixture {
 public:
  void SetUp() override {
    SceneFixture::SetUp();
    TutorialSpawnerProbe::reset();
  }

  TutorialHandler& open() {
    load(kTutorialScene);
    frame();
    return tutorial();
  }
  TutorialHandler& tutorial() {
    auto* found = dynamic_cast<TutorialHandler*>(controller());
    if (found == nullptr) {
      throw std::runtime_error("the current scene has no TutorialHandler");
    }
    return *found;
  }
  nlohmann::ordered_json fields() {
    nlohmann::ordered_json out;
    controller()->dumpFields(out);
    return out;
  }
  std::vector<int> hintsShown() {
    std::vector<int> shown;
    for (int n = 0; n < TutorialHandler::hintCount; ++n) {
      if (active("TutorialUI[" + std::to_string(n) + "]")) {
        shown.push_back(n);
      }
    }
    return shown;
  }
  // Dismisses hint n with its own button, as a player would.
  bool next(int n) { return press("TutorialNextButton[" + std::to_string(n) + "]"); }
  // Frames until `done` holds; false when it never did within `limit` frames.
  bool runUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) {
      frame();
    }
    return done();
  }
  bool tutorialCompletedStored() { return store.getInt("tutorialCompleted", 0) == 1; }
};

using Hints = std::vector<int>;

TEST_F(TutorialTest, StartsFromTheFixedEconomyWithHintZero) {
  open();  // nobody signed in: the tutorial needs neither the cloud nor the local store
  EXPECT_EQ(text("GemText"), "0");
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_EQ(text("CandyText"), "0");
  EXPECT_EQ(text("IncomeText"), "1 / min");
  EXPECT_EQ(text("LimitTexts[0]"), "20");
  EXPECT_EQ(text("UnlockPriceText[1]"), "1 K");
  EXPECT_EQ(object("EnergyBar").getComponent<engine::Slider>()->value(), 1.0f);
  EXPECT_EQ(text("EnergyTimerText"), "");
  EXPECT_FALSE(active("LoadingPanel"));
  EXPECT_TRUE(active("GamePanel"));
  EXPECT_EQ(hintsShown(), Hints{0});
  EXPECT_TRUE(active("SkipTutorialButton"));
  EXPECT_TRUE(store.keys().empty());

  // The game scene's ads, settings and store have no place here.
  for (const char* name :
       {"VideoAdButton", "SettingsButton", "StoreButton", "ChestAdButton", "OfflineIncomeAdPanel"}) {
    EXPECT_EQ(scene().find(name), nullptr) << name;
  }

  // The drop point stands straight above the ball's start.
  const engine::Vec3 dropPoint = object("CubeHolder").position();
  EXPECT_EQ(dropPoint.x, kBallStart.x);
  EXPECT_EQ(dropPoint.z, kBallStart.z);
  EXPECT_GT(dropPoint.y, kBallStart.y);

  const nlohmann::ordered_json f = fields();
  EXPECT_EQ(f["levelPrices"][0], 10);
  EXPECT_EQ(f["levelPrices"][2], 1e6);
  EXPECT_EQ(f["sellLimits"][0], 20);
  EXPECT_EQ(f["boosterPrices"][0], 20);
  EXPECT_EQ(f["energy"], 10);
  EXPECT_EQ(f["isEnergyRegen"], false);
  EXPECT_EQ(f["TutorialUI"][9], "TutorialUI[9]");
  EXPECT_EQ(f["TutorialHandler.tutorialStage"], 0);
  for (const char* key : {"TutorialHandler.crushedCandies", "TutorialHandler.chestDropped",
                          "TutorialHandler.candyCrushed", "TutorialHandler.isGameOver",
                          "TutorialCubeSpawner.chestDropRate", "Mixer", "levelUpgrades", "incomeTimer"}) {
    EXPECT_TRUE(f.contains(key)) << key;
  }
}

TEST_F(TutorialTest, WalksTheWholeCourse) {
  TutorialHandler& t = open();
  t.incomeTimer = 1e9f;  // no income payment: the coin figures below stay exact
  const double gameSignal = GameHandler::crushedCandies;

  ASSERT_TRUE(next(0));
  EXPECT_EQ(hintsShown(), Hints{1});

  // Stage 1: the scripted candy game. A pointer held off to the side must not move the ball.
  ASSERT_TRUE(next(1));
  EXPECT_TRUE(t.isPlaying);
  EXPECT_EQ(t.energy, 9.0f);
  EXPECT_TRUE(t.isEnergyRegen);
  engine().input().setPointer({30.0f, 900.0f}, true);
  std::set<std::uint64_t> fallen;
  auto watchDrops = [&] {
    engine::GameObject* cubes = object("CubeHolder").child(0);
    for (std::size_t i = 0; cubes != nullptr && i < cubes->childCount(); ++i) {
      if (fallen.insert(cubes->child(i)->id()).second) {
        EXPECT_EQ(cubes->child(i)->position().x, kBallStart.x);
      }
    }
  };
  ASSERT_TRUE(runUntil(
      [&] {
        watchDrops();
        return TutorialHandler::chestDropped;
      },
      600));
  frame();
  EXPECT_EQ(fallen.size(), 2u);
  EXPECT_EQ(text("CandyScore"), "51");
  EXPECT_EQ(hintsShown(), Hints{2});
  EXPECT_NEAR(object("PlayerBall").position().x, kBallStart.x, 0.05f);
  // Nothing more falls while the stage stays 1, and the ball stays put.
  for (int i = 0; i < 300; ++i) {
    frame();
    watchDrops();
  }
  EXPECT_EQ(fallen.size(), 2u);
  EXPECT_TRUE(t.isPlaying);
  EXPECT_EQ(hintsShown(), Hints{2});
  EXPECT_EQ(object("PlayerBall").getComponent<engine::RigidBody>()->velocity(), engine::Vec3::zero());
  engine().input().setPointer({30.0f, 900.0f}, false);

  // Stage 2: the same game goes on with ordinary drops until one reaches the ground.
  ASSERT_TRUE(next(2));
  EXPECT_EQ(hintsShown(), Hints{});
  ASSERT_TRUE(runUntil([&] { return !t.isPlaying; }, 60 * 120));
  EXPECT_TRUE(active("ChestPanel"));
  EXPECT_FALSE(active("GamePanel"));
  EXPECT_EQ(hintsShown(), Hints{3});
  EXPECT_GE(t.candy, 51.0);
  EXPECT_EQ(text("CandyText"), convertToAbbrForm(t.candy));

  // Stage 3: the chest, opened and closed.
  ASSERT_TRUE(next(3));
  EXPECT_TRUE(active("Chest"));
  const double caught = t.candy;
  ASSERT_TRUE(press("OpenChestButton"));
  EXPECT_EQ(t.candy, caught + t.chestIncome);
  EXPECT_EQ(hintsShown(), Hints{});
  ASSERT_TRUE(press("OpenChestButton"));
  EXPECT_EQ(hintsShown(), Hints{4});
  EXPECT_TRUE(active("GamePanel"));
  EXPECT_FALSE(active("ChestPanel"));

  ASSERT_TRUE(next(4));
  EXPECT_EQ(hintsShown(), Hints{5});

  // Stages 5 to 8 operate the level row for the player.
  const double stock = t.candy;
  ASSERT_TRUE(next(5));
  EXPECT_EQ(t.coin, 40.0);
  EXPECT_EQ(t.candy, stock - 20);
  EXPECT_EQ(text("GemText"), "40");
  EXPECT_EQ(hintsShown(), Hints{6});

  ASSERT_TRUE(next(6));
  EXPECT_EQ(t.levelUpgrades[0], 2.0f);
  EXPECT_EQ(t.sellLimits[0], 40.0);
  EXPECT_EQ(t.boosterPrices[0], 40.0);
  EXPECT_EQ(text("IncomeText"), "2 / min");
  EXPECT_EQ(text("CoinText"), "1 K");
  EXPECT_EQ(hintsShown(), Hints{7});

  const double beforeBooster = t.candy;
  ASSERT_TRUE(next(7));
  EXPECT_EQ(t.gem, 0.0);
  EXPECT_TRUE(t.levelBoosters[0]);
  EXPECT_EQ(hintsShown(), Hints{8});
  frame();
  // The vehicle is still away with more than 3 s left: with the stock for it, the booster sells
  // at once (20 coins a candy) and brings the vehicle back.
  const bool sold = beforeBooster >= 40;
  EXPECT_EQ(t.coin, sold ? 1800.0 : 1000.0);
  EXPECT_EQ(t.isTransportRegen[0], !sold);

  const double coins = t.coin;
  ASSERT_TRUE(next(8));
  EXPECT_EQ(t.level, 2.0f);
  EXPECT_EQ(t.coin, coins - 1000);
  EXPECT_EQ(t.sellLimits[1], 3000.0);
  EXPECT_EQ(t.incomes[1], 100.0);
  EXPECT_EQ(text("IncomeText"), "102 / min");
  EXPECT_EQ(hintsShown(), Hints{});
  frames(295);
  EXPECT_EQ(hintsShown(), Hints{});
  frames(10);
  EXPECT_EQ(hintsShown(), Hints{9});

  EXPECT_FALSE(tutorialCompletedStored());
  ASSERT_TRUE(next(9));
  frame();
  EXPECT_EQ(scene().name(), kGameScene);
  EXPECT_TRUE(tutorialCompletedStored());
  EXPECT_EQ(GameHandler::crushedCandies, gameSignal) << "the game scene's signals are not the tutorial's";
}

// Stages 5 to 8 carry on when their operation is refused: the alert stays up and the stage's
// other steps still happen.
struct RefusalCase {
  const char* name;
  int stage;
  std::function<void(TutorialHandler&)> setup;
  const char* alert;
  std::function<void(TutorialTest&, TutorialHandler&)> check;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class TutorialRefusal : public TutorialTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TutorialRefusal, LeavesTheAlertUpAndGoesOn) {
  const RefusalCase& c = GetParam();
  TutorialHandler& t = open();
  c.setup(t);
  t.tutorialCounter(c.stage);
  EXPECT_TRUE(active("AlertPanel"));
  EXPECT_EQ(text("AlertText"), c.alert);
  c.check(*this, t);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, TutorialRefusal,
    ::testing::Values(
        RefusalCase{"SaleWithNoCandy", 5, [](TutorialHandler&) {}, "You don't have candy to sell!",
                    [](TutorialTest& f, TutorialHandler& t) {
                      EXPECT_EQ(t.gem, 40.0);
                      EXPECT_EQ(f.text("GemText"), "40");
                      EXPECT_EQ(t.coin, 0.0);
                      EXPECT_FALSE(t.isTransportRegen[0]);
                      EXPECT_TRUE(f.active("TutorialUI[6]"));
                    }},
        RefusalCase{"UpgradeShortOfOneCoin", 6,
                    [](TutorialHandler& t) {
                      t.coin = 39;
                      t.gem = 40;
                    },
                    "You need 40 Coins!",
                    [](TutorialTest& f, TutorialHandler& t) {
                      EXPECT_EQ(t.levelUpgrades[0], 1.0f);
                      EXPECT_EQ(t.sellLimits[0], 20.0);
                      EXPECT_EQ(t.coin, 1000.0);
                      EXPECT_EQ(f.text("CoinText"), "1 K");
                      EXPECT_TRUE(f.active("TutorialUI[7]"));
                      // The booster is still the level's first: 20 gems of the 40.
                      f.tutorial().closeAlert();
                      t.tutorialCounter(7);
                      EXPECT_FALSE(f.active("AlertPanel"));
                      EXPECT_EQ(t.gem, 20.0);
                      EXPECT_EQ(f.text("GemText"), "20");
                    }},
        RefusalCase{"BoosterShortOfGems", 7, [](TutorialHandler& t) { t.gem = 19; }, "You need 20 Gems!",
                    [](TutorialTest& f, TutorialHandler& t) {
                      EXPECT_FALSE(t.levelBoosters[0]);
                      EXPECT_EQ(t.gem, 19.0);
                      EXPECT_TRUE(f.active("TutorialUI[8]"));
                    }},
        RefusalCase{"UnlockShortOfCoins", 8, [](TutorialHandler& t) { t.coin = 999; }, "You need 1 K Coins!",
                    [](TutorialTest& f, TutorialHandler& t) {
                      EXPECT_EQ(t.level, 1.0f);
                      EXPECT_EQ(t.coin, 999.0);
                      EXPECT_TRUE(f.active("LockPanels[1]"));
                      f.frames(301);
                      EXPECT_TRUE(f.active("TutorialUI[9]"));
                    }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(TutorialTest, SalesPayTwoCoinsACandyAndBoostersTwenty) {
  TutorialHandler& t = open();
  t.incomeTimer = 1e9f;
  t.candy = 15;
  t.transport(0);
  EXPECT_EQ(t.coin, 30.0);
  EXPECT_EQ(t.candy, 0.0);

  // A booster on an idle vehicle with a sell limit of 40.
  t.coin = 40;
  t.upgrade(0);
  ASSERT_EQ(t.sellLimits[0], 40.0);
  frames(60 * 6);  // the vehicle is back
  ASSERT_FALSE(t.isTransportRegen[0]);
  t.gem = 40;
  t.boost(0);
  t.candy = 50;
  frame();
  EXPECT_EQ(t.coin, 800.0);
  EXPECT_EQ(t.candy, 10.0);
  EXPECT_EQ(text("CoinText"), "800");
  EXPECT_FALSE(t.levelBoosters[0]);
}

TEST_F(TutorialTest, AnyOtherStageOnlySetsTheStageAndSteeringWorks) {
  TutorialHandler& t = open();
  const nlohmann::ordered_json before = fields();
  t.tutorialCounter(12);
  nlohmann::ordered_json after = fields();
  EXPECT_EQ(after["TutorialHandler.tutorialStage"], 12);
  after["TutorialHandler.tutorialStage"] = before["TutorialHandler.tutorialStage"];
  EXPECT_EQ(after, before);
  EXPECT_EQ(hintsShown(), Hints{0});

  t.play();
  engine().input().setPointer({30.0f, 900.0f}, true);
  frames(5);
  EXPECT_LT(object("PlayerBall").position().x, kBallStart.x - 0.1f);
  engine().input().setPointer({30.0f, 900.0f}, false);
}

// Hint 3 comes with the chest screen only when the game ends in stage 2, and hint 4 with the
// chest's closing only in stage 3; in any other stage the game and the chest work without them.
TEST_F(TutorialTest, TheEndAndTheChestsCloseShowTheirHintsOnlyInTheirStage) {
  struct Case {
    const char* name;
    int endStage;  // the stage when the game ends
    bool chest;    // a chest cube was caught
    int closeStage;
    bool hint3;
    bool hint4;
  };
  const Case cases[] = {
      {"lost in stage 1 after the chest", 1, true, 1, false, false},
      {"lost in stage 1 before the chest", 1, false, 1, false, false},
      {"the usual course", 2, true, 3, true, true},
      {"stage 2 without a chest", 2, false, 3, false, false},
      {"ended in stage 3, closed in stage 2", 3, true, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TutorialHandler& t = open();
    TutorialSpawnerProbe::reset(1e9f);  // only what the test reports happens
    t.play();
    TutorialHandler::tutorialStage = c.endStage;
    TutorialHandler::playerScore(c.chest ? "SpecialScore" : "Score");
    frame();
    TutorialHandler::gameOver();
    frame();
    ASSERT_FALSE(t.isPlaying);
    EXPECT_EQ(active("ChestPanel"), c.chest);
    EXPECT_EQ(active("GamePanel"), !c.chest);
    EXPECT_EQ(active("TutorialUI[3]"), c.hint3);
    EXPECT_EQ(t.candy, c.chest ? 50.0 : 1.0);
    EXPECT_EQ(TutorialHandler::tutorialStage, c.endStage) << "the end of a game never moves the stage";
    if (!c.chest) {
      continue;
    }
    TutorialHandler::tutorialStage = c.closeStage;
    t.openChest();
    EXPECT_FALSE(active("TutorialUI[4]"));
    t.openChest();
    EXPECT_TRUE(active("GamePanel"));
    EXPECT_FALSE(active("ChestPanel"));
    EXPECT_EQ(active("TutorialUI[4]"), c.hint4);
  }
}

class TutorialSkip : public TutorialTest, public ::testing::WithParamInterface<int> {};

TEST_P(TutorialSkip, StoresTheFlagAndOpensTheGameOnThePlayersOwnRecord) {
  signIn();
  putRecord(R"({"coin":5,"candy":7,"gem":3,"level":1,"energy":10,"upgrades":[1,0,0,0,0,0,0,0,0,0],)"
            R"("lastOnline":0,"lastEnergyTimer":0,"lastGemAdTimer":0})");
  TutorialHandler& t = open();
  t.coin = 5000;
  t.candy = 500;
  t.gem = 500;
  t.tutorialCounter(GetParam());
  ASSERT_TRUE(press("SkipTutorialButton"));
  frame();
  EXPECT_EQ(scene().name(), kGameScene);
  EXPECT_TRUE(tutorialCompletedStored());
  EXPECT_EQ(store.keys().size(), 1u) << "nothing else is stored";
  settle();
  ASSERT_TRUE(handler().recordLoaded());
  EXPECT_EQ(handler().coin, 5.0);
  EXPECT_EQ(handler().candy, 7.0);
  EXPECT_EQ(handler().gem, 3.0);
}

INSTANTIATE_TEST_SUITE_P(FromStage, TutorialSkip, ::testing::Values(0, 1, 3, 6, 8));

// A second visit in the same process starts the course afresh: the economy, the stage and the
// candy game's signals, so nothing of the first visit brings up a hint of its own.
TEST_F(TutorialTest, ASecondVisitStartsTheCourseAfresh) {
  TutorialHandler& first = open();
  first.candy = 30;
  first.tutorialCounter(4);
  first.tutorialCounter(5);
  ASSERT_EQ(first.coin, 40.0);
  TutorialHandler::playerScore("SpecialScore");
  TutorialHandler::tutorialStage = 1;

  TutorialHandler& again = open();
  EXPECT_EQ(again.coin, 0.0);
  EXPECT_EQ(again.gem, 0.0);
  EXPECT_EQ(again.candy, 0.0);
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_EQ(fields()["TutorialHandler.tutorialStage"], 0);
  EXPECT_EQ(fields()["TutorialHandler.chestDropped"], false);
  EXPECT_EQ(fields()["TutorialHandler.crushedCandies"], 0);
  frames(2);
  EXPECT_EQ(hintsShown(), Hints{0});
  ASSERT_TRUE(next(0));
  EXPECT_EQ(hintsShown(), Hints{1});
  EXPECT_FALSE(tutorialCompletedStored());
}

// The chest opened and closed under hint 3, before its Next: the next hint still comes, so the
// course never stalls with only Skip to get out.
TEST_F(TutorialTest, AChestOpenedAheadOfItsHintStillLeadsToTheNextHint) {
  TutorialHandler& t = open();
  ASSERT_TRUE(next(0));
  ASSERT_TRUE(next(1));  // the scripted candy game
  TutorialSpawnerProbe::reset(1e9f);
  t.tutorialCounter(2);  // as hint 2's button does; the catch is reported below
  TutorialHandler::playerScore("SpecialScore");
  frame();
  TutorialHandler::gameOver();
  frame();
  ASSERT_EQ(hintsShown(), Hints{3});
  ASSERT_TRUE(press("OpenChestButton"));
  ASSERT_TRUE(press("OpenChestButton"));
  ASSERT_TRUE(active("GamePanel"));

  ASSERT_TRUE(next(3));
  EXPECT_EQ(hintsShown(), Hints{4});
  ASSERT_TRUE(next(4));
  EXPECT_EQ(hintsShown(), Hints{5});
}

}  // namespace
}  // namespace game::testing
