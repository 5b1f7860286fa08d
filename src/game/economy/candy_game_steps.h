#pragma once
// The candy game as both controllers run it, as plain functions over the controller's Economy
// and EconomyScene: the start (play), the reports of the collision handlers, and the candy
// game's part of the frame routine (its end or its running score, then the steering). What only
// one controller does (spawner resets, ad offers, hints, the held ball) goes through the hooks.

#include <string>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "game/economy/economy.h"
#include "game/economy/economy_hooks.h"
#include "game/economy/economy_scene.h"
#include "game/tuning.h"

namespace game::economy {

// The ball's speed factor, world units per second.
inline constexpr float kBallSpeed = 300.0f;

// A controller's candy game signals: class-wide fields the collision handlers write (through
// reportCatch / reportLoss) and the frame routine reads and clears. Each controller has its own.
struct CandyGameSignals {
  double& crushedCandies;  // units caught: 1 per pumpkin, 50 per chest cube
  bool& chestDropped;      // a chest cube was caught in this candy game
  bool& candyCrushed;      // a catch was reported since the frame routine looked
  bool& isGameOver;        // a pumpkin or chest cube touched the ground
};

// "Score" (a pumpkin) or "SpecialScore" (a chest cube).
void reportCatch(CandyGameSignals signals, const std::string& type);
void reportLoss(CandyGameSignals signals);

// Starts a candy game if there is energy (else the alert): the spawners get ready, the signals
// are cleared, the camera goes to the play field with a fresh "Cubes" holder, the ball to its
// start with a new colour, and one energy is spent.
void play(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, CandyGameSignals signals,
          engine::Scene& scene, engine::Random& random);

// The frame routine's candy game step, only while e.isPlaying: the end of the game (candy, high
// score, chest or economy screen, the save) or the running score, then the steering.
void runCandyGame(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks,
                  CandyGameSignals signals, engine::Scene& scene, engine::Random& random,
                  const engine::Input& input, const engine::Camera& camera);

// The ball follows the pointer (or is held still while the hooks hold it). The frame routine's
// candy game step ends with it, and it runs again before every physics step: set once a frame,
// a long frame's velocity would carry the ball far past the finger, and off the field.
void steerBall(Economy& e, EconomyScene& s, EconomyHooks& hooks, const engine::Input& input,
               const engine::Camera& camera);

}  // namespace game::economy
