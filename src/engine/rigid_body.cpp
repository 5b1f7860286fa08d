/*
 * Keeps a body's settings and carries velocities to and from Bullet. Changing a setting stores it
 * and raises the dirty flag on the PhysicsBody, leaving the Bullet object alone. Velocities and
 * impulses go straight to the Bullet body while it is in the world; otherwise they are kept in
 * fields, which the getters then return. body_ is a borrowed pointer, cleared on detach and in
 * clones.
 */
#include "engine/rigid_body.h"

#include "engine/collider.h"
#include "engine/game_object.h"
#include "engine/physics_body.h"
#include "engine/physics_world.h"
#include "engine/scene.h"

namespace engine {
namespace {

btRigidBody* live(PhysicsBody* b) {
  return b && b->inWorld ? b->body.get() : nullptr;
}

// Bullet's axis factors only filter forces and impulses; a velocity set by code must be filtered
// here, or a locked axis would still drift.
Vec3 masked(Vec3 v, AxisLock lock) {
  return {lock.x ? 0.0f : v.x, lock.y ? 0.0f : v.y, lock.z ? 0.0f : v.z};
}

}  // namespace

std::unique_ptr<Component> RigidBody::clone() const {
  auto copy = std::make_unique<RigidBody>(*this);
  // The copy constructor copied this pointer too; left in place, changes to the clone would act on
  // the original's body.
  copy->body_ = nullptr;
  return copy;
}

void RigidBody::changed() {
  if (body_) {
    body_->dirty = true;
  } else if (attached()) {
    // Not built yet, or built as a static body before this rigid body came: rebuild.
    if (auto* c = gameObject().getComponent<Collider>(); c && c->body_) {
      c->body_->dirty = true;
    }
  }
}

void RigidBody::setMass(float mass) {
  // A NaN fails the comparison as well and becomes 0.
  mass_ = mass > 0.0f ? mass : 0.0f;
  changed();
}

void RigidBody::setKinematic(bool on) {
  kinematic_ = on;
  changed();
}

void RigidBody::setUseGravity(bool on) {
  useGravity_ = on;
  changed();
}

void RigidBody::setDrag(float d) {
  drag_ = d;
  changed();
}

void RigidBody::setAngularDrag(float d) {
  angularDrag_ = d;
  changed();
}

void RigidBody::lockPosition(AxisLock lock) {
  positionLock_ = lock;
  // Read through velocity(), because an impulse on a live body does not update the field. With z
  // locked, {3, 2, 1} is stored as {3, 2, 0}.
  velocity_ = masked(velocity(), lock);
  changed();
}

void RigidBody::lockRotation(AxisLock lock) {
  rotationLock_ = lock;
  angularVelocity_ = masked(angularVelocity(), lock);
  changed();
}

void RigidBody::enableContinuousCollision(bool on) {
  ccdAuto_ = on;
  if (!on) {
    ccdThreshold_ = ccdRadius_ = 0.0f;
  }
  changed();
}

void RigidBody::setContinuousCollision(float motionThreshold, float sweptSphereRadius) {
  ccdAuto_ = false;
  ccdThreshold_ = motionThreshold > 0.0f ? motionThreshold : 0.0f;
  ccdRadius_ = sweptSphereRadius > 0.0f ? sweptSphereRadius : 0.0f;
  changed();
}

Vec3 RigidBody::velocity() const {
  if (btRigidBody* b = live(body_)) {
    return fromBt(b->getLinearVelocity());
  }
  return velocity_;
}

void RigidBody::setVelocity(Vec3 v) {
  v = masked(v, positionLock_);
  velocity_ = v;
  if (btRigidBody* b = live(body_)) {
    b->setLinearVelocity(toBt(v));
    // Bullet does not wake a sleeping body when its velocity is set. A zero velocity leaves it
    // asleep.
    if (v.lengthSquared() > 0.0f) {
      b->activate(true);
    }
  }
}

Vec3 RigidBody::angularVelocity() const {
  if (btRigidBody* b = live(body_)) {
    return fromBt(b->getAngularVelocity());
  }
  return angularVelocity_;
}

void RigidBody::setAngularVelocity(Vec3 w) {
  w = masked(w, rotationLock_);
  angularVelocity_ = w;
  if (btRigidBody* b = live(body_)) {
    b->setAngularVelocity(toBt(w));
    if (w.lengthSquared() > 0.0f) {
      b->activate(true);
    }
  }
}

void RigidBody::addImpulse(Vec3 impulse) {
  if (btRigidBody* b = live(body_)) {
    b->applyCentralImpulse(toBt(impulse));
    b->activate(true);
  } else if (mass_ > 0.0f) {
    // An impulse changes velocity by impulse / mass: 6 on a mass of 2 adds 3. With a mass of 0 it
    // is ignored, which avoids the division.
    velocity_ += impulse / mass_;
  }
}

void RigidBody::setPosition(Vec3 worldPosition) {
  // Moving the object is enough: the next step sees the object moved and teleports the body.
  gameObject().setPosition(worldPosition);
}

Vec3 RigidBody::position() const {
  return gameObject().position();
}

void RigidBody::onAttach() {
  changed();
}

void RigidBody::onDetach() {
  if (body_) {
    // Flagged before the pointer is dropped, since afterwards this component can no longer reach
    // the body.
    body_->dirty = true;
  }
  body_ = nullptr;
}

void RigidBody::onEnabledChanged() {
  changed();
}

}  // namespace engine
