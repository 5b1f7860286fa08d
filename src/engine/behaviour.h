#pragma once
// Game scripts. Derive from CloneableBehaviour<YourClass> (or from Behaviour and override clone())
// so that Scene::instantiate gives every copy its own instance.
//
// Calls the engine makes, all on the main thread:
//   start()             once, before the first update, in the first frame (or scene load) in
//                       which the behaviour is enabled and its object active in the hierarchy
//   fixedUpdate()       before every physics step (fixed length, none or several a frame; see
//                       physics_world.h) while started, enabled and active, in tree order: where
//                       code steers bodies, so a long frame's steps each see where they are now
//   update()            once per frame while enabled and active, in depth-first tree order
//   onCollisionBegin()  after a physics step, once per NEW contact of this object's collider
//   onApplicationPause(paused), onApplicationQuit()   forwarded by Engine
// An exception escaping any of these is caught, logged as one line, and the frame goes on.

#include <memory>

#include "engine/component.h"
#include "engine/routine.h"

namespace engine {

class Camera;
class Engine;
class Input;
class Random;
class Time;
struct Collision;

class Behaviour : public Component {
 public:
  virtual void start() {}
  virtual void update() {}
  virtual void fixedUpdate() {}
  virtual void onCollisionBegin(const Collision&) {}
  virtual void onApplicationPause(bool /*paused*/) {}
  virtual void onApplicationQuit() {}

  bool started() const { return started_; }

  // Hands the coroutine to the scene's scheduler (see routine.h). A routine that already finished
  // (it never waited) is simply dropped.
  void startCoroutine(Routine routine);
  void stopAllCoroutines();

  // Shortcuts to the engine's services.
  Engine& engine() const;
  const Time& time() const;
  Input& input() const;
  Camera& camera() const;
  Random& random() const;

  const char* typeName() const override { return "Behaviour"; }

 protected:
  Behaviour() : Component(Kind::behaviour) {}
  Behaviour(const Behaviour& other) : Component(other) {}

 private:
  friend class Scene;
  bool started_ = false;
};

// CRTP helper: clone() copy-constructs the derived behaviour (its fields are copied as they are,
// pointers included; the copy starts fresh: not started, no coroutines).
template <class Derived, class Base = Behaviour>
class CloneableBehaviour : public Base {
 public:
  std::unique_ptr<Component> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }

 protected:
  CloneableBehaviour() = default;
  CloneableBehaviour(const CloneableBehaviour&) = default;
};

}  // namespace engine
