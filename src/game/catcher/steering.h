#pragma once
// The ball steering as plain arithmetic on the input snapshot, the camera and the ball's position,
// so the game scene and the tutorial share it and tests can drive it without a scene.
//
// The velocity is set, never accumulated: no force, no smoothing. The aim normalises the full 3D
// difference between the pointer's world point (at the camera's depth) and the ball, then drops
// the depth component, so the planar speed eases off as the ball comes under the pointer:
// speed x planar distance / 3D distance.

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/math_types.h"

namespace game {

// What one aim at a screen point yields.
struct Aim {
  engine::Vec3 target;     // the pointer's world point (recorded as touchPosition)
  engine::Vec2 direction;  // planar part of the unit vector from the ball to the target
  engine::Vec3 velocity;   // direction x speed, never along depth
};

// Differences shorter than this count as "on the ball": direction and velocity are zero.
inline constexpr float kAimDeadZone = 0.00001f;

Aim aimAt(engine::Vec3 target, engine::Vec3 ballPosition, float speed);

// The recorded fields of the steering (the controller keeps them; nothing else reads them).
struct SteeringRecord {
  engine::Vec3 touchPosition;
  engine::Vec2 direction;
};

// One frame of steering: first the first touch (aim; zero again if the finger was lifted), then
// the primary button (aim at the mouse position if held, else zero). Returns the velocity that
// holds at the end of the frame; `record` keeps the last aim's target and direction.
engine::Vec3 steerFrame(const engine::Input& input, const engine::Camera& camera, engine::Vec3 ballPosition,
                        float speed, SteeringRecord& record);

}  // namespace game
