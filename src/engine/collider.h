#pragma once
// A collision shape on an object. Its object takes part in the physics world while it is active
// in the hierarchy, the collider is enabled and the object is not destroyed. Without a RigidBody
// on the same object the collider is static (immovable; it follows its object if code moves it).
// One collider per object is simulated (the first one).
// Sizes are in the object's local units and are multiplied by its world (lossy) scale when the
// body is built.

#include <memory>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

struct PhysicsBody;

enum class ColliderShape { Box, Sphere };

class Collider : public Component {
 public:
  Collider() = default;

  static Collider box(Vec3 size, Vec3 center = {});
  static Collider sphere(float radius, Vec3 center = {});

  ColliderShape shape() const { return shape_; }
  Vec3 size() const { return size_; }       // box: full extents
  float radius() const { return radius_; }  // sphere
  Vec3 center() const { return center_; }   // offset in local units
  void setBox(Vec3 size, Vec3 center = {});
  void setSphere(float radius, Vec3 center = {});

  // A trigger reports contacts (onCollisionBegin with isTrigger set) but does not push.
  bool isTrigger() const { return trigger_; }
  void setTrigger(bool on);

  float friction() const { return friction_; }
  void setFriction(float f);
  float restitution() const { return restitution_; }  // bounciness 0..1
  void setRestitution(float r);

  std::unique_ptr<Component> clone() const override;
  const char* typeName() const override { return "Collider"; }

 protected:
  void onAttach() override;
  void onDetach() override;
  void onEnabledChanged() override;

 private:
  friend class PhysicsWorld;
  friend class RigidBody;
  void changed();
  ColliderShape shape_ = ColliderShape::Box;
  Vec3 size_ = Vec3::one();
  float radius_ = 0.5f;
  Vec3 center_;
  bool trigger_ = false;
  float friction_ = 0.5f;
  float restitution_ = 0.0f;
  PhysicsBody* body_ = nullptr;  // set while the collider is simulated
};

}  // namespace engine
