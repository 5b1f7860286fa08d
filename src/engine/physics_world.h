#pragma once
// A scene's rigid-body world on Bullet (btDiscreteDynamicsWorld). The scene steps it at the start
// of each frame, after the input snapshot:
//   - fixed steps of fixedTimeStep() (1/60 s), as many as the frame time holds (the remainder is
//     carried to the next frame), but at most maxSubSteps() (15, a quarter second) in one frame:
//     a longer stall drops the time beyond the cap, so the physics slows for that frame rather
//     than take steps too long for velocities set by code to stay stable. Every step has the
//     same length, so bodies steered before each step move alike at any frame rate;
//   - before each step, `beforeEachStep` runs (the scene's fixed-step behaviours);
//   - before each step, objects join or leave the world (active in hierarchy, enabled, not
//     destroyed) and bodies follow code that moved their objects (teleport; kinematic bodies move);
//   - after each step, dynamic bodies write their world position and rotation back to their
//     objects, and every contact pair that touches now but did not touch after the previous step
//     is reported once to the behaviours of BOTH objects (onCollisionBegin), in a deterministic
//     order. A pair that separates and touches again reports again.
// Bullet types never appear in engine headers.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "engine/math_types.h"

namespace engine {

class Collider;
class GameObject;
class Scene;

struct RaycastHit {
  GameObject* gameObject = nullptr;
  Vec3 point;
  Vec3 normal;
  float distance = 0.0f;
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(Scene& scene);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  Vec3 gravity() const { return gravity_; }
  void setGravity(Vec3 g);
  float fixedTimeStep() const { return fixedTimeStep_; }
  void setFixedTimeStep(float seconds);
  int maxSubSteps() const { return maxSubSteps_; }
  void setMaxSubSteps(int n);

  // Runs the steps that dt holds (see above), calling `beforeEachStep` before each. The scene
  // calls this; tests may too.
  void step(float dt, const std::function<void()>& beforeEachStep = {});
  // Number of objects currently in the world.
  std::size_t bodyCount() const;
  // Steps taken so far.
  std::size_t stepCount() const { return stepCount_; }

  // The nearest collider hit by the segment from `from` along `direction` up to maxDistance.
  std::optional<RaycastHit> raycast(Vec3 from, Vec3 direction, float maxDistance) const;

  // Internal: colliders and rigid bodies announce themselves here.
  void registerCollider(Collider& collider);
  void unregisterCollider(Collider& collider);
  void markDirty(Collider& collider);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Scene& scene_;
  Vec3 gravity_{0.0f, -9.81f, 0.0f};
  float fixedTimeStep_ = 1.0f / 60.0f;
  int maxSubSteps_ = 15;
  double accumulator_ = 0.0;
  std::size_t stepCount_ = 0;
};

}  // namespace engine
