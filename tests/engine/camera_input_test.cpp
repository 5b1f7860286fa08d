/*
 * Checks the pixel-to-world mapping of a camera and the per-frame view of touches and buttons. The
 * camera tests convert points one way and back under both projections. The input tests feed raw
 * events and then call snapshot(), since queries answer from the last snapshot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/camera.h"
#include "engine/input.h"

namespace engine {
namespace {

TEST(Camera, OrthographicScreenToWorld) {
  Camera cam;
  cam.position = {-25, 1, -10};
  cam.orthographic = true;
  cam.orthographicSize = 5.0f;
  cam.setScreenSize(600, 1000);  // aspect 0.6: the view is 6 wide, 10 high
  struct Case {
    Vec3 pixel;
    Vec3 world;
  };
  const std::vector<Case> cases = {
      {{300, 500, 0}, {-25, 1, -10}},   // centre, at the camera's depth
      {{0, 0, 0}, {-28, -4, -10}},      // bottom-left
      {{600, 1000, 0}, {-22, 6, -10}},  // top-right
      {{450, 750, 9}, {-23.5f, 3.5f, -1}},
  };
  for (const Case& c : cases) {
    const Vec3 w = cam.screenToWorld(c.pixel);
    EXPECT_NEAR(w.x, c.world.x, 1e-4f);
    EXPECT_NEAR(w.y, c.world.y, 1e-4f);
    EXPECT_NEAR(w.z, c.world.z, 1e-4f);
    const Vec3 back = cam.worldToScreen(w);
    // One pixel spans 10 / 1000 = 0.01 units here, so the world tolerance of 1e-4 corresponds to
    // 1e-2 pixels.
    EXPECT_NEAR(back.x, c.pixel.x, 1e-2f);
    EXPECT_NEAR(back.y, c.pixel.y, 1e-2f);
    EXPECT_NEAR(back.z, c.pixel.z, 1e-4f);
  }
}

TEST(Camera, PerspectiveRoundTripAndCentreRay) {
  Camera cam;
  cam.position = {-200, 0, -700};
  cam.fieldOfView = 60.0f;
  cam.setScreenSize(540, 960);
  // Pixel (270, 480) is the middle of a 540 by 960 screen, so the ray runs along the view axis and
  // depth 50 gives z = -700 + 50 = -650.
  const Vec3 centre = cam.screenToWorld({270, 480, 50});
  EXPECT_NEAR(centre.x, -200.0f, 1e-3f);
  EXPECT_NEAR(centre.z, -650.0f, 1e-3f);
  const Vec3 p{-195, 3, -640};
  const Vec3 s = cam.worldToScreen(p);
  const Vec3 back = cam.screenToWorld(s);
  EXPECT_NEAR(back.x, p.x, 1e-2f);
  EXPECT_NEAR(back.y, p.y, 1e-2f);
  EXPECT_NEAR(back.z, p.z, 1e-2f);
  EXPECT_NEAR(cam.screenToWorld({10, 10, 0}).x, -200.0f, 1e-4f) << "depth 0 is the camera itself";
}

TEST(Input, TouchPhasesFollowTheSnapshots) {
  Input in;
  in.touchDown(1, {10, 20});
  in.setPointer({10, 20}, true);
  EXPECT_EQ(in.touchCount(), 0u) << "nothing before the snapshot";
  struct Step {
    void (*act)(Input&);
    std::size_t count;
    TouchPhase phase;
    bool held;
  };
  // The steps share one Input and build on each other, so their order matters; the touch and press
  // made above surface in the first one.
  const std::vector<Step> steps = {
      {[](Input&) {}, 1, TouchPhase::Began, true},
      {[](Input&) {}, 1, TouchPhase::Stationary, true},
      {[](Input& i) {
         i.touchMove(1, {30, 40});
       },
       1, TouchPhase::Moved, true},
      {[](Input& i) {
         i.touchUp(1, {30, 40});
         i.setPointer({30, 40}, false);
       },
       1, TouchPhase::Ended, false},
      {[](Input&) {}, 0, TouchPhase::Ended, false},
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    steps[k].act(in);
    in.snapshot();
    ASSERT_EQ(in.touchCount(), steps[k].count) << "step " << k;
    // With no touches left there is nothing to index, so the phase in the last row is not
    // compared.
    if (steps[k].count) {
      EXPECT_EQ(in.touch(0).phase, steps[k].phase) << "step " << k;
    }
    EXPECT_EQ(in.mouseButton(0), steps[k].held) << "step " << k;
  }
  EXPECT_FALSE(in.mouseButton(1));
}

TEST(Input, ButtonEdgesAndClear) {
  Input in;
  in.setPointer({5, 5}, true);
  in.snapshot();
  EXPECT_TRUE(in.mouseButtonDown(0));
  in.snapshot();
  EXPECT_FALSE(in.mouseButtonDown(0));
  EXPECT_TRUE(in.mouseButton(0));
  in.touchDown(3, {1, 1});
  in.snapshot();
  // Clearing while the button and touch 3 are still down must not lose them silently: the next
  // snapshot reports a release and a Canceled touch, and the one after drops the touch.
  in.clear();
  in.snapshot();
  EXPECT_TRUE(in.mouseButtonUp(0));
  ASSERT_EQ(in.touchCount(), 1u);
  EXPECT_EQ(in.touch(0).phase, TouchPhase::Canceled);
  in.snapshot();
  EXPECT_EQ(in.touchCount(), 0u);
}

}  // namespace
}  // namespace engine
