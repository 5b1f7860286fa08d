/*
 * Holds a collision shape with its surface settings and tells the physics world when they change.
 * Each setter here stores its value and then calls changed(), which marks the body dirty if there
 * is one. Attaching registers the collider with the scene's physics world unless its object is a
 * template, and detaching unregisters it if it has a body.
 */
#include "engine/collider.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/physics_body.h"
#include "engine/physics_world.h"
#include "engine/scene.h"

namespace engine {

Collider Collider::box(Vec3 size, Vec3 center) {
  Collider c;
  c.setBox(size, center);
  return c;
}

Collider Collider::sphere(float radius, Vec3 center) {
  Collider c;
  c.setSphere(radius, center);
  return c;
}

void Collider::setBox(Vec3 size, Vec3 center) {
  shape_ = ColliderShape::Box;
  // Bullet cannot collide a box of zero or negative extent; keep a sliver instead.
  size_ = {std::max(std::fabs(size.x), 1e-4f), std::max(std::fabs(size.y), 1e-4f),
           std::max(std::fabs(size.z), 1e-4f)};
  center_ = center;
  changed();
}

void Collider::setSphere(float radius, Vec3 center) {
  shape_ = ColliderShape::Sphere;
  radius_ = std::max(std::fabs(radius), 1e-4f);
  center_ = center;
  changed();
}

void Collider::setTrigger(bool on) {
  trigger_ = on;
  changed();
}

void Collider::setFriction(float f) {
  friction_ = f;
  changed();
}

void Collider::setRestitution(float r) {
  restitution_ = r;
  changed();
}

// The member-wise copy takes body_ along, so it is cleared here; otherwise changing the copy would
// mark the original's body dirty.
std::unique_ptr<Component> Collider::clone() const {
  auto copy = std::make_unique<Collider>(*this);
  copy->body_ = nullptr;
  return copy;
}

void Collider::changed() {
  if (body_) {
    body_->dirty = true;
  }
}

void Collider::onAttach() {
  if (!gameObject().isTemplate()) {
    scene().physics().registerCollider(*this);
  }
}

void Collider::onDetach() {
  if (body_) {
    scene().physics().unregisterCollider(*this);
  }
}

void Collider::onEnabledChanged() {
  // Joining or leaving the world happens at the next step.
}

}  // namespace engine
