/*
 * Runs a candy game from its start to its payout over state the calling controller owns. play
 * checks the energy, resets the signals and finds the ball's body; the collision reports then
 * raise signals, and runCandyGame consumes them on its next call, either paying out and closing
 * the game or refreshing the score and steering. The signals struct travels by value but holds
 * references, so writes here land in the controller's own fields. play has to come first, because
 * steerBall does nothing until the body is cached.
 */
#include "game/economy/candy_game_steps.h"

#include <cmath>

#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/catcher/candy_game.h"
#include "game/catcher/candy_spawner.h"
#include "game/catcher/steering.h"
#include "game/economy/economy_steps.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"
#include "game/ui/scene_helpers.h"

namespace game::economy {

using ui::nestedLabel;
using ui::playSound;
using ui::setActive;
using ui::setText;

void reportCatch(CandyGameSignals signals, const std::string& type) {
  if (type == "Score") {
    signals.crushedCandies += 1;
  } else if (type == "SpecialScore") {
    signals.crushedCandies += 50;
    signals.chestDropped = true;
  }
  signals.candyCrushed = true;
}

void reportLoss(CandyGameSignals signals) {
  signals.isGameOver = true;
}

void play(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, CandyGameSignals signals,
          engine::Scene& scene, engine::Random& random) {
  // The negated test also refuses a NaN energy. Leaving here changes no count, signal or screen
  // but the alert.
  if (!(e.energy > 0.0f)) {
    showAlert(s, "You don't have energy to play!");
    return;
  }
  hooks.candyGameStarting();
  e.gamesPlayed += 1;
  hooks.statisticChanged(localkeys::kGamesPlayed, e.gamesPlayed);
  // A loss flag left set would end the new game on its first frame.
  signals.candyCrushed = false;
  signals.isGameOver = false;
  signals.chestDropped = false;
  signals.crushedCandies = 0;

  engine::Camera& camera = scene.camera();
  camera.position = kCandyGameCamera;
  camera.orthographic = true;
  if (s.CubeHolder != nullptr) {
    // The end of the game destroys the holder's first child, so this container must be the first
    // one for the drops to go with it.
    scene.createObject("Cubes", s.CubeHolder);
  }

  e.isPlaying = true;
  setText(s.CandyScore, convertToAbbrForm(0.0));
  showAmounts(e, s);

  s.playerRB = s.PlayerBall != nullptr ? s.PlayerBall->getComponent<engine::RigidBody>() : nullptr;
  if (s.playerRB != nullptr) {
    s.playerRB->setPosition(kBallStart);
    // The last steering frame of the previous game left its velocity on the body; without this
    // the ball would shoot off its start point in the first physics step.
    s.playerRB->setVelocity(engine::Vec3::zero());
  } else if (s.PlayerBall != nullptr) {
    s.PlayerBall->setPosition(kBallStart);
  }
  if (s.PlayerMaterial != nullptr) {
    s.PlayerMaterial->color = randomCandyColor(random);
  }

  if (s.CandyScore != nullptr) {
    s.CandyScore->gameObject().setActive(true);
  }
  setActive(s.CandyGame, true);
  setActive(s.GamePanel, false);

  // Energy is counted in whole units, so passing the check above means at least 1, and this cannot
  // go below 0.
  e.energy -= 1.0f;
  e.isEnergyRegen = true;
  showEnergy(e, s, t);
}

namespace {

// The game is over: its cubes go, then the chest screen comes up if a chest cube was caught
// (chest texts cleared until it opens) and the economy screen otherwise; the play field is
// hidden. Returns the candies won.
double endCandyGame(Economy& e, EconomyScene& s, const EconomyTuning& t, engine::Scene& scene,
                    bool chestDropped, double crushedCandies) {
  playSound(s.GameOverSound);
  if (s.CubeHolder != nullptr) {
    scene.destroy(s.CubeHolder->child(0));
  }

  if (chestDropped) {
    engine::Camera& camera = scene.camera();
    camera.position = kChestCamera;
    camera.orthographic = false;
    setText(nestedLabel(s.ChestTextsPanel, 0, 0), "");
    setText(nestedLabel(s.ChestTextsPanel, 1, 0), "");
    setActive(s.ChestPanel, true);
    if (s.Chest != nullptr) {
      setActive(s.Chest->child(2), true);
    }
  } else {
    setActive(s.GamePanel, true);
  }

  if (s.CandyScore != nullptr) {
    s.CandyScore->gameObject().setActive(false);
  }
  setActive(s.CandyGame, false);
  // Units become candy here: three pumpkins and a chest cube are 53 units, times the level's
  // multiplier.
  return crushedCandies * scoreMultiplier(t, e.level);
}

}  // namespace

void runCandyGame(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks,
                  CandyGameSignals signals, engine::Scene& scene, engine::Random& random,
                  const engine::Input& input, const engine::Camera& camera) {
  // The end is handled before a pending catch, whose units are already in the total and so still
  // paid. No steering follows; play zeroes the velocity left on the ball.
  if (signals.isGameOver) {
    const double candies = endCandyGame(e, s, t, scene, signals.chestDropped, signals.crushedCandies);
    hooks.candyGameEnded(candies, signals.chestDropped);
    if (candies > e.highScore) {
      e.highScore = candies;
      hooks.statisticChanged(localkeys::kHighScore, e.highScore);
    }
    e.candy += candies;
    // Saving follows the high score and candy updates so that both are in place when the hook
    // runs.
    hooks.save();
    e.isPlaying = false;
    showAmounts(e, s);
    signals.isGameOver = false;
    return;
  }

  if (signals.candyCrushed) {
    // The running score, and every fifth unit the special sound and a new ball colour.
    signals.candyCrushed = false;
    // The multiplier is applied for display while the signal keeps raw units; storing the product
    // would multiply it again at payout.
    setText(s.CandyScore, convertToAbbrForm(signals.crushedCandies * scoreMultiplier(t, e.level)));
    // The test is on the total, not the catch: a chest cube after three pumpkins gives 53,
    // remainder 3, and the ordinary sound.
    if (std::fmod(signals.crushedCandies, 5.0) == 0.0) {
      playSound(s.SpecialScoreSound);
      if (s.PlayerMaterial != nullptr) {
        s.PlayerMaterial->color = randomCandyColor(random);
      }
    } else {
      playSound(s.ScoreSound);
    }
  }

  steerBall(e, s, hooks, input, camera);
}

void steerBall(Economy& e, EconomyScene& s, EconomyHooks& hooks, const engine::Input& input,
               const engine::Camera& camera) {
  if (s.playerRB == nullptr || s.PlayerBall == nullptr) {
    return;
  }
  if (hooks.holdsBall()) {
    s.playerRB->setVelocity(engine::Vec3::zero());
    return;
  }
  // The ball follows the pointer for one frame.
  SteeringRecord record{e.touchPosition, e.direction};
  // The record starts from the stored aim, so a frame without pointer input keeps the old target
  // and direction although the velocity is zero. With the target 3 units across and 4 in depth,
  // the planar share is 3/5 and the speed 180.
  const engine::Vec3 velocity = steerFrame(input, camera, s.PlayerBall->position(), kBallSpeed, record);
  e.touchPosition = record.touchPosition;
  e.direction = record.direction;
  s.playerRB->setVelocity(velocity);
}

}  // namespace game::economy
