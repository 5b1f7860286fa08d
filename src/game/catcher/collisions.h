#pragma once
// The ball's and the ground's collision handlers. They only report, through a static operation
// handed in when the scene is built (the game scene's GameHandler, or the tutorial's controller),
// and destroy the object they deal with; the controller reads the signals on its next frame.

#include <string>

#include "engine/behaviour.h"
#include "engine/collision.h"

namespace game {

using ScoreReport = void (*)(const std::string& type);  // "Score" or "SpecialScore"
using LossReport = void (*)();

// The rules themselves, for any handler that reports elsewhere. Destruction happens at the end of
// the frame; the report is made at once.
// Ball: a "Pumpkin" scores "Score", a "Chest" scores "SpecialScore"; other tags are ignored.
void handleBallContact(engine::Scene& scene, const engine::Collision& collision, ScoreReport score);
// Ground: "Pumpkin", "Chest" and "Candy" are removed; the first two also lose the game.
void handleGroundContact(engine::Scene& scene, const engine::Collision& collision, LossReport lost);

class PlayerCollision final : public engine::CloneableBehaviour<PlayerCollision> {
 public:
  explicit PlayerCollision(ScoreReport score) : score_(score) {}
  void onCollisionBegin(const engine::Collision& collision) override;
  const char* typeName() const override { return "PlayerCollision"; }

 private:
  ScoreReport score_;
};

class GroundCollision final : public engine::CloneableBehaviour<GroundCollision> {
 public:
  explicit GroundCollision(LossReport lost) : lost_(lost) {}
  void onCollisionBegin(const engine::Collision& collision) override;
  const char* typeName() const override { return "GroundCollision"; }

 private:
  LossReport lost_;
};

}  // namespace game
