#pragma once
// Makes an object with a Collider move under physics (dynamic) or under code (kinematic).
// Settings may be changed at any time; they apply at the next physics step (the body is built on
// the first step the object takes part in). Velocities set before that are kept for it.

#include <memory>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

struct PhysicsBody;

struct AxisLock {
  bool x = false;
  bool y = false;
  bool z = false;
  bool operator==(const AxisLock&) const = default;
};

class RigidBody : public Component {
 public:
  RigidBody() = default;
  explicit RigidBody(float mass) : mass_(mass) {}

  float mass() const { return mass_; }
  void setMass(float mass);
  // Kinematic bodies are moved only by code (setPosition / their object's transform); they push
  // dynamic bodies and report contacts.
  bool isKinematic() const { return kinematic_; }
  void setKinematic(bool on);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool on);
  float drag() const { return drag_; }  // linear damping 0..1 per second
  void setDrag(float d);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float d);

  // Freezing keeps the body in a plane or on a line: a locked axis gets no motion along it (the
  // game keeps the ball at its depth with lockPosition({.z = true})).
  AxisLock positionLock() const { return positionLock_; }
  void lockPosition(AxisLock lock);
  AxisLock rotationLock() const { return rotationLock_; }
  void lockRotation(AxisLock lock);
  void freezeRotation(bool on) { lockRotation(on ? AxisLock{true, true, true} : AxisLock{}); }

  // Continuous collision detection for fast bodies: when the body moves more than
  // `motionThreshold` in one step, a sphere of `sweptSphereRadius` is swept along the motion so it
  // cannot pass through thin colliders. enableContinuousCollision(true) picks both from the
  // collider's size (threshold and radius about half its smallest extent).
  void enableContinuousCollision(bool on);
  void setContinuousCollision(float motionThreshold, float sweptSphereRadius);
  float ccdMotionThreshold() const { return ccdThreshold_; }
  float ccdSweptSphereRadius() const { return ccdRadius_; }
  bool continuousCollision() const { return ccdAuto_ || ccdThreshold_ > 0.0f; }

  Vec3 velocity() const;
  void setVelocity(Vec3 v);
  Vec3 angularVelocity() const;  // radians per second
  void setAngularVelocity(Vec3 w);
  void addImpulse(Vec3 impulse);

  // Teleports body and object (world position), keeping the velocity.
  void setPosition(Vec3 worldPosition);
  Vec3 position() const;

  std::unique_ptr<Component> clone() const override;
  const char* typeName() const override { return "RigidBody"; }

 protected:
  void onAttach() override;
  void onDetach() override;
  void onEnabledChanged() override;

 private:
  friend class PhysicsWorld;
  void changed();
  float mass_ = 1.0f;
  bool kinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  AxisLock positionLock_;
  AxisLock rotationLock_;
  bool ccdAuto_ = false;
  float ccdThreshold_ = 0.0f;
  float ccdRadius_ = 0.0f;
  Vec3 velocity_;  // wanted velocity while no body exists, else mirrors the body
  Vec3 angularVelocity_;
  PhysicsBody* body_ = nullptr;  // the physics world's body while the object is simulated
};

}  // namespace engine
