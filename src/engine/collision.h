#pragma once
// What a behaviour receives when a contact of its object's collider begins.

#include <string>

#include "engine/math_types.h"

namespace engine {

class Collider;
class GameObject;

struct Collision {
  GameObject* gameObject = nullptr;  // the OTHER object
  Collider* collider = nullptr;      // the other object's collider
  std::string tag;                   // the other object's tag at the time of the contact
  Vec3 point;                        // a contact point in world space
  Vec3 normal;                       // contact normal pointing from the other object towards this one
  Vec3 relativeVelocity;             // this body's velocity minus the other's
  bool isTrigger = false;            // either collider is a trigger (no physical response)
};

}  // namespace engine
