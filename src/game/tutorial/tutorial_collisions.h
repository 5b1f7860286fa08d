#pragma once
// The tutorial's ball and ground handlers: the game scene's rules (catcher/collisions.h), with the
// reports going to TutorialHandler's own signals so the game scene's are never touched.

#include "engine/behaviour.h"
#include "engine/collision.h"

namespace game {

class TutorialPlayerCollision final : public engine::CloneableBehaviour<TutorialPlayerCollision> {
 public:
  void onCollisionBegin(const engine::Collision& collision) override;
  const char* typeName() const override { return "TutorialPlayerCollision"; }
};

class TutorialGroundCollision final : public engine::CloneableBehaviour<TutorialGroundCollision> {
 public:
  void onCollisionBegin(const engine::Collision& collision) override;
  const char* typeName() const override { return "TutorialGroundCollision"; }
};

}  // namespace game
