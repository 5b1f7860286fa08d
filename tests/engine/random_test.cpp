/*
 * Draws many values from seeded generators and checks their bounds, reach and repeatability, then
 * checks HSV conversion and clamping of colours. The seeds are fixed, so a failing run fails again
 * with the same draws.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace engine {
namespace {

TEST(Random, IntRangeExcludesTheUpperBound) {
  struct Case {
    int lo, hi;
  };
  // The last range has a width of one, so 7 is its sole legal result.
  for (const Case c : {Case{0, 360}, Case{1, 50}, Case{-3, 2}, Case{7, 8}}) {
    Random r(42);
    std::set<int> seen;
    for (int i = 0; i < 200000; ++i) {
      const int v = r.range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
      seen.insert(v);
    }
    // Even the widest range, 360 values, gets about 555 draws per value, so a gap means an
    // unreachable value rather than bad luck.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.hi - c.lo)) << "every value reachable";
  }
  Random r(1);
  // An empty or reversed integer range yields its lower argument.
  EXPECT_EQ(r.range(5, 5), 5);
  EXPECT_EQ(r.range(5, 2), 5);
}

TEST(Random, FloatRangeIncludesBothBounds) {
  Random r(7);
  float lo = 1.0f;
  float hi = -1.0f;
  for (int i = 0; i < 200000; ++i) {
    const float v = r.range(-2.4f, 2.4f);
    ASSERT_GE(v, -2.4f);
    ASSERT_LE(v, 2.4f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // If draws are even, about 400 of the 200000 land within 0.01 of each end.
  EXPECT_LT(lo, -2.39f);
  EXPECT_GT(hi, 2.39f);
  // The extreme draws map exactly onto the bounds.
  EXPECT_EQ(Random::lerpClosed(-2.4f, 2.4f, 0), -2.4f);
  EXPECT_EQ(Random::lerpClosed(-2.4f, 2.4f, Random::kUnitMask), 2.4f);
  EXPECT_EQ(Random::lerpClosed(0.5f, 1.5f, Random::kUnitMask), 1.5f);
  EXPECT_EQ(r.range(3.0f, 3.0f), 3.0f);
  const float swapped = r.range(2.0f, 1.0f);
  EXPECT_GE(swapped, 1.0f);
  EXPECT_LE(swapped, 2.0f);
}

TEST(Random, SameSeedSameSequence) {
  Random a(99);
  Random b(99);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(a.range(0, 1000000), b.range(0, 1000000));
  }
  a.seed(5);
  b.seed(5);
  EXPECT_EQ(a.value(), b.value());
}

TEST(Random, ColorHsvKeepsValueAboveOne) {
  Random r(3);
  float maxChannel = 0.0f;
  for (int i = 0; i < 20000; ++i) {
    const Color c = r.colorHSV(0, 1, 1, 1, 0.5f, 1.5f);
    // In HSV the largest channel equals the value and the smallest is value * (1 - saturation), so
    // top recovers the drawn value.
    const float top = std::max({c.r, c.g, c.b});
    const float bottom = std::min({c.r, c.g, c.b});
    ASSERT_GE(top, 0.5f - 1e-5f);
    ASSERT_LE(top, 1.5f + 1e-5f);
    ASSERT_NEAR(bottom, 0.0f, 1e-5f) << "saturation 1 leaves one channel at 0";
    ASSERT_EQ(c.a, 1.0f);
    maxChannel = std::max(maxChannel, top);
  }
  EXPECT_GT(maxChannel, 1.4f);
  EXPECT_EQ(Color(1.5f, 0.2f, -1.0f).clamped(), Color(1.0f, 0.2f, 0.0f));
}

TEST(Color, FromHsvPrimaries) {
  struct Case {
    float h, s, v;
    Color expected;
  };
  // Hue is a fraction of a turn: 1/3 is green, and 1 wraps round to red.
  const std::vector<Case> cases = {
      {0.0f, 1, 1, {1, 0, 0}}, {1.0f / 3, 1, 1, {0, 1, 0}},         {2.0f / 3, 1, 1, {0, 0, 1}},
      {1.0f, 1, 1, {1, 0, 0}}, {0.0f, 0, 0.5f, {0.5f, 0.5f, 0.5f}}, {1.0f / 6, 1, 1.5f, {1.5f, 1.5f, 0}},
  };
  for (const Case& c : cases) {
    const Color got = Color::fromHSV(c.h, c.s, c.v);
    EXPECT_NEAR(got.r, c.expected.r, 1e-5f) << c.h;
    EXPECT_NEAR(got.g, c.expected.g, 1e-5f) << c.h;
    EXPECT_NEAR(got.b, c.expected.b, 1e-5f) << c.h;
  }
}

}  // namespace
}  // namespace engine
