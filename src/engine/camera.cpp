/*
 * Converts between pixels and world points, for perspective and orthographic views, by way of
 * coordinates that run from -1 to 1 across the screen and a camera-local point whose z is the
 * depth.
 */
#include "engine/camera.h"

#include <cmath>
#include <numbers>

namespace engine {
namespace {

float tanHalfFov(float fovDeg) {
  // Dividing by 360 both halves the angle and converts it to radians: 90 degrees gives tan(pi/4) =
  // 1.
  return std::tan(fovDeg * std::numbers::pi_v<float> / 360.0f);
}

}  // namespace

void Camera::setScreenSize(int width, int height) {
  // Sizes of zero or less are ignored because the conversions divide by them.
  if (width <= 0 || height <= 0) {
    return;
  }
  screenWidth_ = width;
  screenHeight_ = height;
}

Vec3 Camera::screenToWorld(Vec3 s) const {
  // On a screen 800 pixels wide, x = 600 gives nx = 0.5, halfway from the centre to the right
  // edge.
  const float nx = s.x / static_cast<float>(screenWidth_) * 2.0f - 1.0f;
  const float ny = s.y / static_cast<float>(screenHeight_) * 2.0f - 1.0f;
  Vec3 local;
  if (orthographic) {
    local = {nx * orthographicSize * aspect(), ny * orthographicSize, s.z};
  } else {
    const float t = tanHalfFov(fieldOfView);
    local = {nx * t * aspect() * s.z, ny * t * s.z, s.z};
  }
  return position + rotation * local;
}

Vec3 Camera::worldToScreen(Vec3 world) const {
  const Vec3 local = rotation.inverse() * (world - position);
  float nx = 0.0f;
  float ny = 0.0f;
  if (orthographic) {
    nx = local.x / (orthographicSize * aspect());
    ny = local.y / orthographicSize;
  } else {
    // A point in the camera's own plane has no projection; keep it finite.
    const float depth = std::fabs(local.z) < 1e-6f ? (local.z < 0.0f ? -1e-6f : 1e-6f) : local.z;
    const float t = tanHalfFov(fieldOfView);
    nx = local.x / (depth * t * aspect());
    ny = local.y / (depth * t);
  }
  // The z returned is the unclamped depth, so a point behind the camera can be told by its
  // negative z.
  return {(nx + 1.0f) * 0.5f * static_cast<float>(screenWidth_),
          (ny + 1.0f) * 0.5f * static_cast<float>(screenHeight_), local.z};
}

Vec3 Camera::screenRayDirection(Vec2 pixel) const {
  if (orthographic) {
    return rotation * Vec3{0, 0, 1};
  }
  // Any positive depth gives the same direction once normalized, so 1 will do.
  const Vec3 far = screenToWorld({pixel.x, pixel.y, 1.0f});
  return (far - position).normalized();
}

}  // namespace engine
