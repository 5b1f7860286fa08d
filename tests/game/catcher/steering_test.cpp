#include "game/catcher/steering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.h"
#include "engine/input.h"

namespace game {
namespace {

using engine::Vec2;
using engine::Vec3;

constexpr float kSpeed = 300.0f;

// The play field's view: the camera at the candy game's position, orthographic, 540 x 900 pixels
// (ratio 0.6) with an orthographic size of 5, so one world unit is 90 pixels.
engine::Camera fieldCamera() {
  engine::Camera camera;
  camera.position = {-25.0f, 1.0f, -10.0f};
  camera.orthographic = true;
  camera.orthographicSize = 5.0f;
  camera.setScreenSize(540, 900);
  return camera;
}

// Screen pixel of a world point in the field's view (x, y only).
Vec2 pixelOf(const engine::Camera& camera, Vec3 world) {
  const Vec3 s = camera.worldToScreen(world);
  return {s.x, s.y};
}

struct SpeedCase {
  float planarDistance;
  float expectedSpeed;
};

class PlanarSpeed : public ::testing::TestWithParam<SpeedCase> {};

// The ball is 9 units deeper than the pointer's world point; the speed eases off near the target.
TEST_P(PlanarSpeed, FollowsDistanceOverFullDistance) {
  const SpeedCase c = GetParam();
  const Vec3 ball{-25.0f, -3.0f, -1.0f};
  for (const Vec2 dir : {Vec2{1, 0}, Vec2{0, 1}, Vec2{-0.6f, 0.8f}}) {
    const Vec3 target{ball.x + dir.x * c.planarDistance, ball.y + dir.y * c.planarDistance, -10.0f};
    const Aim aim = aimAt(target, ball, kSpeed);
    EXPECT_NEAR(Vec3(aim.velocity.x, aim.velocity.y, 0).length(), c.expectedSpeed, 0.5f);
    EXPECT_EQ(aim.velocity.z, 0.0f);
    EXPECT_NEAR(aim.velocity.x / kSpeed, aim.direction.x, 1e-6f);
    EXPECT_GT(aim.velocity.x * dir.x + aim.velocity.y * dir.y, 0.0f) << "points at the target";
  }
}

INSTANTIATE_TEST_SUITE_P(Steering, PlanarSpeed,
                         ::testing::Values(SpeedCase{10.0f, 223.0f}, SpeedCase{3.0f, 94.9f},
                                           SpeedCase{1.0f, 33.1f}, SpeedCase{1000.0f, 300.0f}));

TEST(Steering, TargetOnTheBallGivesNoDirection) {
  const Vec3 ball{1.0f, 2.0f, 3.0f};
  for (const Vec3 target : {ball, Vec3{1.0f, 2.0f, 3.000001f}}) {
    const Aim aim = aimAt(target, ball, kSpeed);
    EXPECT_EQ(aim.direction, Vec2(0, 0));
    EXPECT_EQ(aim.velocity, Vec3::zero());
  }
  // Far to the right with almost no depth difference: nearly full speed, nothing vertical.
  const Aim far = aimAt({ball.x + 50.0f, ball.y, ball.z + 0.01f}, ball, kSpeed);
  EXPECT_NEAR(far.velocity.x, 300.0f, 0.01f);
  EXPECT_EQ(far.velocity.y, 0.0f);
}

// One frame's input and what the frame must end with.
struct FrameCase {
  const char* name;
  bool touch;
  bool lifted;  // the touch ends this frame
  bool button;  // the primary button is reported held
  bool moves;   // the final velocity is non-zero
};

TEST(Steering, OnlyTheHeldButtonMovesTheBall) {
  const engine::Camera camera = fieldCamera();
  const Vec3 ball{-25.0f, -3.0f, -1.0f};
  const Vec3 touchWorld{-27.0f, 2.0f, -10.0f};
  const Vec3 mouseWorld{-22.0f, -3.0f, -10.0f};
  const FrameCase cases[] = {
      {"nothing held", false, false, false, false},
      {"touch without button", true, false, false, false},
      {"touch and button", true, false, true, true},
      {"finger lifted, button released", true, true, false, false},
      {"finger lifted, button still held", true, true, true, true},
      {"button only", false, false, true, true},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Input input;
    if (c.touch) {
      input.touchDown(0, pixelOf(camera, touchWorld));
    }
    input.setPointer(pixelOf(camera, mouseWorld), c.button);
    input.snapshot();
    if (c.lifted) {
      input.touchUp(0, pixelOf(camera, touchWorld));
      input.snapshot();
    }
    SteeringRecord record;
    const Vec3 velocity = steerFrame(input, camera, ball, kSpeed, record);
    EXPECT_EQ(velocity != Vec3::zero(), c.moves);
    if (c.button) {
      // The button aims last: its target and direction are the recorded ones.
      EXPECT_NEAR(record.touchPosition.x, mouseWorld.x, 1e-3f);
      EXPECT_NEAR(record.touchPosition.z, -10.0f, 1e-4f);
      EXPECT_NEAR(velocity.x, 300.0f * 3.0f / std::sqrt(90.0f), 0.05f);
      EXPECT_NEAR(velocity.y, 0.0f, 0.05f);
    } else if (c.touch) {
      EXPECT_NEAR(record.touchPosition.x, touchWorld.x, 1e-3f);
      EXPECT_NEAR(record.touchPosition.y, touchWorld.y, 1e-3f);
      EXPECT_LT(record.direction.x, 0.0f);
      EXPECT_GT(record.direction.y, 0.0f);
    } else {
      EXPECT_EQ(record.direction, Vec2(0, 0));
    }
  }
}

}  // namespace
}  // namespace game
