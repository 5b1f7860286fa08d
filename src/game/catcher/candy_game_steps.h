#pragma once
// The candy game's steps that the game scene's GameHandler and the tutorial's TutorialHandler
// both take, as templates over a controller's fields of the same names (see
// economy/economy_steps.h). The candy game signals stay with each controller, which resets and
// reads them and passes on what a step needs; what only one controller does (statistics, high
// score, saves, ad offers, hints, the held ball) stays with it too.

#include <cmath>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/scene.h"
#include "game/catcher/candy_game.h"
#include "game/catcher/candy_spawner.h"
#include "game/catcher/steering.h"
#include "game/economy/economy_steps.h"
#include "game/ui/number_format.h"

namespace game::catcher {

// The candy game starts, once the controller has checked the energy and reset its signals: the
// camera on the play field, a fresh "Cubes" holder for the spawner, the score at 0, the ball at
// its start with a new colour, the play field in place of the economy screen, one energy spent.
template <class H>
void startCandyGame(H& h, engine::Scene& scene, engine::Random& random) {
  engine::Camera& camera = scene.camera();
  camera.position = kCandyGameCamera;
  camera.orthographic = true;
  if (h.CubeHolder != nullptr) scene.createObject("Cubes", h.CubeHolder);

  h.isPlaying = true;
  economy::setText(h.CandyScore, convertToAbbrForm(0.0));
  economy::setText(h.CandyText, "0");

  h.playerRB = h.PlayerBall != nullptr ? h.PlayerBall->template getComponent<engine::RigidBody>() : nullptr;
  if (h.playerRB != nullptr) {
    h.playerRB->setPosition(kBallStart);
    // The last steering frame of the previous game left its velocity on the body; without this
    // the ball would shoot off its start point in the first physics step.
    h.playerRB->setVelocity(engine::Vec3::zero());
  } else if (h.PlayerBall != nullptr) {
    h.PlayerBall->setPosition(kBallStart);
  }
  if (h.PlayerMaterial != nullptr) h.PlayerMaterial->color = randomCandyColor(random);

  if (h.CandyScore != nullptr) h.CandyScore->gameObject().setActive(true);
  economy::setActive(h.CandyGame, true);
  economy::setActive(h.GamePanel, false);

  h.energy -= 1.0f;
  if (h.EnergyBar != nullptr) h.EnergyBar->setValue(h.energy / H::maxEnergy);
  h.isEnergyRegen = true;
}

// A candy game is over: its cubes go, then the chest screen comes up if a chest cube was caught
// (chest texts cleared until it opens) and the economy screen otherwise; the play field is
// hidden. Returns the candies won, which the controller adds to its stock.
template <class H>
double endCandyGame(H& h, engine::Scene& scene, bool chestDropped, double crushedCandies) {
  economy::playSound(h.GameOverSound);
  if (h.CubeHolder != nullptr) scene.destroy(h.CubeHolder->child(0));

  if (chestDropped) {
    engine::Camera& camera = scene.camera();
    camera.position = kChestCamera;
    camera.orthographic = false;
    economy::setText(economy::nestedLabel(h.ChestTextsPanel, 0, 0), "");
    economy::setText(economy::nestedLabel(h.ChestTextsPanel, 1, 0), "");
    economy::setActive(h.ChestPanel, true);
    if (h.Chest != nullptr) economy::setActive(h.Chest->child(2), true);
  } else {
    economy::setActive(h.GamePanel, true);
  }

  if (h.CandyScore != nullptr) h.CandyScore->gameObject().setActive(false);
  economy::setActive(h.CandyGame, false);
  return crushedCandies * economy::scoreMultiplier(h.level);
}

// A catch was reported: the running score, and every fifth unit the special sound and a new
// ball colour.
template <class H>
void showCatch(H& h, double crushedCandies, engine::Random& random) {
  economy::setText(h.CandyScore, convertToAbbrForm(crushedCandies * economy::scoreMultiplier(h.level)));
  if (std::fmod(crushedCandies, 5.0) == 0.0) {
    economy::playSound(h.SpecialScoreSound);
    if (h.PlayerMaterial != nullptr) h.PlayerMaterial->color = randomCandyColor(random);
  } else {
    economy::playSound(h.ScoreSound);
  }
}

// The ball follows the pointer for one frame.
template <class H>
void steerBall(H& h, const engine::Input& input, const engine::Camera& camera) {
  if (h.playerRB == nullptr || h.PlayerBall == nullptr) return;
  SteeringRecord record{h.touchPosition, h.direction};
  const engine::Vec3 velocity = steerFrame(input, camera, h.PlayerBall->position(), H::moveSpeed, record);
  h.touchPosition = record.touchPosition;
  h.direction = record.direction;
  h.playerRB->setVelocity(velocity);
}

}  // namespace game::catcher
