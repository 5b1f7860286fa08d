#pragma once
// Internal to the engine's physics: one simulated collider and its Bullet objects. Only
// physics_world.cpp, collider.cpp and rigid_body.cpp include this (it pulls in Bullet).

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>

#include "engine/math_types.h"

namespace engine {

class Collider;
class GameObject;
class RigidBody;

struct PhysicsBody {
  std::uint32_t id = 0;  // stable key for contact pairs (never reused)
  Collider* collider = nullptr;
  RigidBody* rigidBody = nullptr;  // set while the body is built as dynamic or kinematic
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionShape> innerShape;  // the offset shape inside a compound
  std::unique_ptr<btRigidBody> body;
  bool inWorld = false;
  bool dirty = true;  // settings changed: rebuild before the next step
  Vec3 builtScale;    // the lossy scale the shape was built for
  Vec3 lastPosition;  // the object's world transform as last synced
  Quat lastRotation;

  bool dynamic() const { return body && !body->isStaticOrKinematicObject(); }
};

inline btVector3 toBt(Vec3 v) {
  return {v.x, v.y, v.z};
}
inline Vec3 fromBt(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(Quat q) {
  return {q.x, q.y, q.z, q.w};
}
inline Quat fromBt(const btQuaternion& q) {
  return {q.x(), q.y(), q.z(), q.w()};
}

}  // namespace engine
