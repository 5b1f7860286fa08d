#pragma once
// The scene's main camera. Screen pixels are measured from the BOTTOM-LEFT corner of the
// screen, x right, y UP, z = distance in front of the camera along its forward axis. (A
// front end whose window has y down converts with y' = screenHeight - y.)
//
// The camera looks along its forward axis (+z for the identity rotation), +y up.
// Orthographic: the view is 2 * orthographicSize world units high and aspect times that wide.
// Perspective: fieldOfView is the vertical angle in degrees.
//
// screenToWorld(s): the point seen at pixel (s.x, s.y) at depth s.z in front of the camera, depth
// measured along forward. Orthographic: the view-plane point moved s.z forward (s.z = 0 gives a
// point at the camera's own depth); perspective: the point on the pixel's ray at that depth (the
// camera's position itself for s.z = 0).
// worldToScreen(p) is the inverse: pixels and the distance along forward.

#include "engine/math_types.h"

namespace engine {

class Camera {
 public:
  Vec3 position{0.0f, 1.0f, -10.0f};
  Quat rotation;
  bool orthographic = false;
  float orthographicSize = 5.0f;  // half the view height in world units
  float fieldOfView = 60.0f;      // vertical, degrees
  float nearClip = 0.3f;
  float farClip = 1000.0f;
  Color background = Color(0.19f, 0.3f, 0.47f);

  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  // Pixels; non-positive sizes are ignored. Engine::setScreenSize keeps every scene's camera in step.
  void setScreenSize(int width, int height);
  float aspect() const { return static_cast<float>(screenWidth_) / static_cast<float>(screenHeight_); }

  Vec3 screenToWorld(Vec3 screenPixel) const;
  Vec3 worldToScreen(Vec3 world) const;
  // Unit direction of the ray through a pixel (for perspective picking).
  Vec3 screenRayDirection(Vec2 screenPixel) const;

 private:
  int screenWidth_ = 540;
  int screenHeight_ = 960;
};

}  // namespace engine
