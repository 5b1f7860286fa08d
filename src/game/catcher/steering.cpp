#include "game/catcher/steering.h"

namespace game {

using engine::Vec2;
using engine::Vec3;

Aim aimAt(Vec3 target, Vec3 ballPosition, float speed) {
  const Vec3 v = target - ballPosition;
  const float length = v.length();
  const Vec3 n = length > kAimDeadZone ? v / length : Vec3::zero();
  const Vec2 direction{n.x, n.y};
  return {target, direction, {direction.x * speed, direction.y * speed, 0.0f}};
}

namespace {

Vec3 aimScreen(Vec3 screen, const engine::Camera& camera, Vec3 ballPosition, float speed,
               SteeringRecord& record) {
  const Aim aim = aimAt(camera.screenToWorld(screen), ballPosition, speed);
  record.touchPosition = aim.target;
  record.direction = aim.direction;
  return aim.velocity;
}

}  // namespace

Vec3 steerFrame(const engine::Input& input, const engine::Camera& camera, Vec3 ballPosition, float speed,
                SteeringRecord& record) {
  // The touch aims first and records its target, but the button step below always sets the
  // velocity after it: a finger moves the ball only where the input layer also reports it as the
  // primary button (the touch's own velocity, or its zero on lift, never survives the frame).
  if (input.touchCount() > 0) {
    const engine::Touch& touch = input.touch(0);
    aimScreen({touch.position.x, touch.position.y, 0.0f}, camera, ballPosition, speed, record);
  }
  if (input.mouseButton(0)) {
    return aimScreen(input.mousePosition(), camera, ballPosition, speed, record);
  }
  return Vec3::zero();
}

}  // namespace game
