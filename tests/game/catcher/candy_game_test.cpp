// The candy game through the game scene's controller: start, scoring display, the two ways a
// candy game ends, the ad offer counter, and a real fall on the play field.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/scene_fixture.h"
#include "candy_game_fixture.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/slider.h"
#include "game/catcher/cube_spawner.h"
#include "game/scenes/play_field.h"
#include "game/ui/number_format.h"
#include "spawner_probe.h"

namespace game::testing {
namespace {

using engine::Vec3;

// The tests never touch the score directly: they send the static reports
// GameHandler::playerScore() and GameHandler::gameOver(), then run a frame, because the controller
// acts on reports only when a frame runs.
class CandyGameTest : public CandyGameFixture {
 protected:
  // Starts a candy game with the spawner held, so only what a test drops falls.
  GameHandler& startQuiet(const nlohmann::json& members = {}) {
    // The hold goes in before play(), so no frame of the game can run with the spawner still
    // dropping. soundsPlayed() hands over the sounds since its last call and forgets them, so
    // calling it last discards those made by the start and leaves a test only its own.
    GameHandler& h = open(members);
    CubeSpawnerProbe::holdDrops();
    h.play();
    soundsPlayed();
    return h;
  }
  // Reads the colour from the ball's material afresh on each call, so a test can take one value
  // before an action and another after it.
  engine::Color ballColor() { return handler().PlayerMaterial->color; }
  void holdPointerOver(Vec3 world) {
    // The conversion uses the camera as it stands now, so this belongs after play(), which moves
    // the camera to the field and makes it orthographic. A pointer set earlier would land on a
    // different world point.
    const Vec3 s = scene().camera().worldToScreen(world);
    engine().input().setPointer({s.x, s.y}, true);
  }
};

// Compares exactly, with no tolerance: the tests ask whether the ball was recoloured at all, not
// whether two colours look alike.
bool sameColor(engine::Color a, engine::Color b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST_F(CandyGameTest, WithoutEnergyPlayOnlyShowsTheAlert) {
  GameHandler& h = open({{"energy", 0}});
  h.play();
  EXPECT_TRUE(active("AlertPanel"));
  EXPECT_EQ(text("AlertPanel/0/0"), "You don't have energy to play!");
  EXPECT_EQ(h.energy, 0);
  EXPECT_EQ(h.gamesPlayed, 0);
  EXPECT_FALSE(h.isPlaying);
  EXPECT_FALSE(h.CandyGame->activeSelf());
  EXPECT_TRUE(h.GamePanel->activeSelf());
  // A refused start must leave no counter behind: the key has to be absent, which is stricter than
  // holding "0".
  EXPECT_FALSE(store.get("gamesPlayed").has_value());
}

TEST_F(CandyGameTest, PlaySpendsOneEnergyAndSetsUpTheField) {
  // One unit is the smallest amount that still allows a game. Spending it leaves 0, which empties
  // the bar and must switch the regeneration on.
  GameHandler& h = open({{"energy", 1}});
  // Taken before play(), because the start itself gives the ball a new colour.
  const engine::Color before = ballColor();
  h.play();
  EXPECT_EQ(h.energy, 0);
  EXPECT_FLOAT_EQ(h.EnergyBar->value(), 0.0f);
  EXPECT_TRUE(h.isEnergyRegen);
  EXPECT_EQ(h.gamesPlayed, 1);
  EXPECT_EQ(store.getString("gamesPlayed"), "1");
  EXPECT_TRUE(h.isPlaying);
  EXPECT_EQ(scene().camera().position, Vec3(-25, 1, -10));
  EXPECT_TRUE(scene().camera().orthographic);
  // Later code reaches the container as child(0) of the holder, so a start must leave exactly one
  // child there.
  ASSERT_EQ(h.CubeHolder->childCount(), 1u);
  EXPECT_EQ(h.CubeHolder->child(0)->name(), "Cubes");
  EXPECT_EQ(h.PlayerBall->position(), kBallStart);
  EXPECT_EQ(h.playerRB, h.PlayerBall->getComponent<engine::RigidBody>());
  EXPECT_FALSE(sameColor(ballColor(), before));
  EXPECT_TRUE(h.CandyGame->activeSelf());
  EXPECT_FALSE(h.GamePanel->activeSelf());
  EXPECT_TRUE(h.CandyScore->gameObject().activeSelf());
  EXPECT_EQ(h.CandyScore->text, "0");
  EXPECT_EQ(h.CandyText->text, "0");
}

// Catches reported one frame at a time: the label shows the level's candy, every fifth unit
// plays the special sound and recolours the ball.
TEST_F(CandyGameTest, EachCatchShowsTheScoreWithItsSound) {
  struct Step {
    const char* report;
    // The running total after this report, in units of the level's multiplier, not the amount this
    // report adds.
    double units;
    const char* sound;
  };
  struct Case {
    int level;
    std::vector<Step> steps;
  };
  // A plain catch adds 1 unit and a special one 50. The sound follows the total and not the kind
  // of report: 0 + 50 = 50 divides by five and plays the special sound, while 1 + 50 = 51 does not
  // and plays the plain one.
  const Case cases[] = {
      {1,
       {{"Score", 1, "score"},
        {"Score", 2, "score"},
        {"Score", 3, "score"},
        {"Score", 4, "score"},
        {"Score", 5, "specialScore"},
        {"Score", 6, "score"}}},
      {3, {{"SpecialScore", 50, "specialScore"}, {"Score", 51, "score"}}},
      {1, {{"Score", 1, "score"}, {"SpecialScore", 51, "score"}, {"Score", 52, "score"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    restartGame();
    GameHandler& h = startQuiet({{"level", c.level}});
    // Each level is worth a thousand times the one before: level 1 gives 1 and level 3 gives
    // 1,000,000, so 50 units there must be shown as 50,000,000 in short form.
    const double multiplier = std::pow(1000.0, c.level - 1);
    for (const Step& s : c.steps) {
      // Read again at every step, so a recolouring at an earlier step can't count for this one.
      const engine::Color colorBefore = ballColor();
      GameHandler::playerScore(s.report);
      frame();
      EXPECT_EQ(h.CandyScore->text, convertToAbbrForm(s.units * multiplier)) << s.units;
      EXPECT_EQ(soundsPlayed(), std::vector<std::string>{s.sound}) << s.units;
      // Checks both directions: the colour must change with the special sound and must stay the
      // same with the plain one.
      EXPECT_EQ(!sameColor(ballColor(), colorBefore), std::string(s.sound) == "specialScore") << s.units;
    }
    EXPECT_EQ(h.CandyText->text, "0") << "the stock label waits for the end";
  }
}

TEST_F(CandyGameTest, CatchesReportedTogetherShowOnceAndACatchWithTheLossOnlyCounts) {
  GameHandler& h = startQuiet({{"level", 2}});
  // At level 2 each report is worth 1000. Two of them before one frame give a single label update
  // to 2000 and a single sound.
  GameHandler::playerScore("Score");
  GameHandler::playerScore("Score");
  frame();
  EXPECT_EQ(h.CandyScore->text, convertToAbbrForm(2000));
  EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"score"});

  // The third catch arrives in the same frame as the loss. It still counts, so the stock ends at 3
  // x 1000 = 3000, but the score label keeps its 2000 and the catch sound gives way to the game
  // over sound.
  GameHandler::playerScore("Score");
  GameHandler::gameOver();
  frame();
  EXPECT_FALSE(h.isPlaying);
  EXPECT_EQ(h.CandyScore->text, convertToAbbrForm(2000)) << "the last catch is never shown";
  EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"gameOver"});
  EXPECT_EQ(h.candy, 3000);
  EXPECT_EQ(h.CandyText->text, convertToAbbrForm(3000));
  EXPECT_FALSE(h.CandyGame->activeSelf());
  EXPECT_FALSE(h.CandyScore->gameObject().activeSelf());
  // The container is destroyed at the end of the game but is looked for only after one more frame,
  // when destroyed objects have left the hierarchy.
  frame();
  EXPECT_EQ(h.CubeHolder->childCount(), 0u) << "the container went with the game";
}

TEST_F(CandyGameTest, HighScoreIsWrittenOnlyWhenBeaten) {
  struct Case {
    const char* stored;    // "highScore" in the local store before the scene opens
    const char* expected;  // after a level-2 game of 7 units (7000 candy)
  };
  // The game scores 7000. 6999 is beaten and replaced, and 8000 stays. "7e3" is the tie: it equals
  // 7000 as a number but is spelled differently, so a needless write would show up as "7000".
  for (const Case c : {Case{"6999", "7000"}, Case{"7e3", "7e3"}, Case{"8000", "8000"}}) {
    SCOPED_TRACE(c.stored);
    restartGame();
    store.setString("highScore", c.stored);
    GameHandler& h = startQuiet({{"level", 2}});
    for (int i = 0; i < 7; ++i) {
      GameHandler::playerScore("Score");
    }
    GameHandler::gameOver();
    frame();
    EXPECT_EQ(store.getString("highScore"), c.expected);
    EXPECT_EQ(h.candy, 7000);
  }
  waitForCloud();
  EXPECT_EQ((*storedRecordJson())["candy"], 7000) << "the end of the game saved";
}

TEST_F(CandyGameTest, ACaughtChestEndsOnTheChestScreen) {
  GameHandler& h = startQuiet();
  // The special report before the loss is what turns this end into a chest end. It also pays 50
  // candy at level 1, which is the stock checked last.
  GameHandler::playerScore("SpecialScore");
  GameHandler::gameOver();
  frame();
  EXPECT_FALSE(h.isPlaying);
  EXPECT_EQ(scene().camera().position, Vec3(-200, 0, -700));
  EXPECT_FALSE(scene().camera().orthographic);
  // Both texts stay empty until the chest is opened, since the type and the amount are drawn only
  // then.
  EXPECT_EQ(text("ChestTextsPanel/0/0"), "");
  EXPECT_EQ(text("ChestTextsPanel/1/0"), "");
  EXPECT_TRUE(h.ChestPanel->activeSelf());
  EXPECT_TRUE(h.Chest->child(2)->activeSelf());
  EXPECT_FALSE(h.GamePanel->activeSelf());
  EXPECT_EQ(h.gameOverAds, 0) << "a chest end is counted when the chest opens";
  EXPECT_EQ(h.candy, 50);
}

// Chestless ends count towards an interstitial; the third shows it if one is loaded.
TEST_F(CandyGameTest, TheThirdChestlessEndShowsALoadedInterstitial) {
  struct Case {
    bool loaded;
    std::vector<int> counts;  // gameOverAds after each of four ends
    int shown;
  };
  // With an ad loaded the third end shows it and sets the counter back to 0, so the fourth reads
  // 1. Without one the counter is not reset and runs on to 3 and 4.
  for (const Case& c : {Case{true, {1, 2, 0, 1}, 1}, Case{false, {1, 2, 3, 4}, 0}}) {
    SCOPED_TRACE(c.loaded);
    restartGame();
    // The log outlasts a case, and the calls are counted below, so entries from the previous case
    // would be added to this one's.
    adLog.clear();
    GameHandler& h = open();
    ads.interstitial().loaded = c.loaded;
    CubeSpawnerProbe::holdDrops();
    for (const int count : c.counts) {
      // Every round costs one energy. The record starts with 10, so the four games never meet the
      // energy alert.
      h.play();
      GameHandler::gameOver();
      frame();
      EXPECT_FALSE(h.isPlaying);
      EXPECT_TRUE(h.GamePanel->activeSelf());
      EXPECT_EQ(h.gameOverAds, count);
    }
    int shown = 0;
    for (const std::string& call : adLog.entries()) {
      shown += call == "showInterstitial" ? 1 : 0;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(scene().camera().position, Vec3(-25, 1, -10)) << "the camera stays on the field";
  }
}

// On real physics, steered by the pointer as a player would.
TEST_F(CandyGameTest, APumpkinFallingOntoTheHeldBallIsCaught) {
  GameHandler& h = startQuiet();
  // The pointer stays held for the whole fall, so the ball is steered under the drop point before
  // the pumpkin arrives.
  holdPointerOver({kDropPoint.x, kBallStart.y, -10.0f});
  placeDrop(*h.CubeHolder, *h.CubeHolder->getComponent<CubeSpawner>()->Pumpkin, Drop{});
  // The limit of 180 frames turns a missed catch into a failed check below instead of an endless
  // loop.
  for (int i = 0; i < 180 && h.crushedCandies == 0; ++i) {
    frame();
  }
  EXPECT_EQ(h.crushedCandies, 1);
  EXPECT_EQ(h.CandyScore->text, "1");
  EXPECT_TRUE(h.isPlaying);
  EXPECT_NEAR(h.PlayerBall->position().x, kDropPoint.x, 0.05f) << "held under the drop point";
  EXPECT_EQ(scene().findAllWithTag("Candy").size(), 8u) << "one burst";
  EXPECT_EQ(h.CubeHolder->child(0)->childCount(), 0u);
}

TEST_F(CandyGameTest, APumpkinBesideTheBallEndsTheGameWhenItLands) {
  GameHandler& h = startQuiet();
  Drop beside;
  // This is the widest offset the spawner can draw for a pumpkin. No pointer is held, so the ball
  // stays where it started and the pumpkin passes it.
  beside.offset = kPumpkinSpread;
  placeDrop(*h.CubeHolder, *h.CubeHolder->getComponent<CubeSpawner>()->Pumpkin, beside);
  int frames = 0;
  while (h.isPlaying && frames < 180) {
    frame();
    ++frames;
  }
  EXPECT_FALSE(h.isPlaying);
  EXPECT_GT(frames, 60) << "it had to fall first";
  EXPECT_EQ(h.crushedCandies, 0);
  EXPECT_TRUE(h.GamePanel->activeSelf());
  EXPECT_EQ(h.gameOverAds, 1);
}

TEST_F(CandyGameTest, TheSteeringFollowsThePointerOnlyWhileHeld) {
  GameHandler& h = startQuiet();
  holdPointerOver({kFieldRight - 1.0f, kBallStart.y, -10.0f});
  frame();
  // Already a step closer (the steering also ran before the frame's physics step), and still
  // heading right.
  EXPECT_GT(h.playerRB->velocity().x, 10.0f);
  EXPECT_NEAR(h.touchPosition.x, kFieldRight - 1.0f, 0.01f);
  EXPECT_NEAR(h.touchPosition.z, -10.0f, 0.01f);
  EXPECT_GT(h.direction.x, 0.0f);
  frames(60);
  EXPECT_NEAR(h.PlayerBall->position().x, kFieldRight - 1.0f, 0.05f);
  // The release also moves the pointer to the corner of the screen. The velocity must be zero all
  // the same, which shows that the position counts only while the pointer is held.
  engine().input().setPointer({0, 0}, false);
  frame();
  EXPECT_EQ(h.playerRB->velocity(), Vec3::zero());
}

// The same finger at 10, 30 and 60 frames a second, and one stalled quarter-second frame: the
// ball settles under the finger and never leaves the field on the way, whatever the frame rate.
TEST_F(CandyGameTest, SteeringSettlesUnderTheFingerAtAnyFrameRate) {
  constexpr float kFieldTop = 6.3f;  // the top edge of the view
  for (const float dt : {1.0f / 10.0f, 1.0f / 30.0f, 1.0f / 60.0f, 0.25f}) {
    SCOPED_TRACE(dt);
    restartGame();
    GameHandler& h = startQuiet();
    // The targets lie right, then left, then back at the drop point, at different heights, so the
    // ball has to cross the field and settle on both axes. Each run starts from where the last one
    // left the ball.
    for (const Vec3 finger : {Vec3{kFieldRight - 1.5f, 3.0f, -10.0f}, Vec3{kFieldLeft + 1.0f, 5.5f, -10.0f},
                              Vec3{kDropPoint.x, kBallStart.y, -10.0f}}) {
      holdPointerOver(finger);
      // Three seconds are 12 frames at 0.25 s and about 180 at 1/60 s.
      for (float held = 0; held < 3.0f; held += dt) {
        frame(dt);
        const Vec3 at = h.PlayerBall->position();
        // Checked after every frame and not only at the end: a long frame could carry the ball
        // past an edge and the next one bring it back, which the final position would hide.
        ASSERT_TRUE(at.x >= kFieldLeft && at.x <= kFieldRight && at.y >= kGroundTop && at.y <= kFieldTop)
            << "the ball left the field at (" << at.x << ", " << at.y << ") after " << held << " s";
      }
      EXPECT_NEAR(h.PlayerBall->position().x, finger.x, 0.05f);
      EXPECT_NEAR(h.PlayerBall->position().y, finger.y, 0.05f);
    }
  }
}

}  // namespace
}  // namespace game::testing
