#include "engine/random.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace engine {

int Random::range(int lo, int hi) {
  if (hi <= lo) {
    return lo;
  }
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo);
  // Rejection keeps every value equally likely (a plain modulo would favour the low ones).
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % span;
  std::uint64_t r = gen_();
  while (r >= limit) {
    r = gen_();
  }
  return static_cast<int>(static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(r % span));
}

float Random::range(float lo, float hi) {
  if (lo > hi) {
    std::swap(lo, hi);
  }
  return lerpClosed(lo, hi, static_cast<std::uint32_t>(gen_() >> 40));
}

float Random::lerpClosed(float lo, float hi, std::uint32_t bits) {
  // 24 random bits over 2^24 - 1 steps: 0 and 1 are both reachable, so both bounds are.
  const float t = static_cast<float>(bits & kUnitMask) / static_cast<float>(kUnitMask);
  return std::clamp(lo + (hi - lo) * t, lo, hi);
}

Color Random::colorHSV(float hueMin, float hueMax, float saturationMin, float saturationMax, float valueMin,
                       float valueMax, float alphaMin, float alphaMax) {
  const float h = range(hueMin, hueMax);
  const float s = range(saturationMin, saturationMax);
  const float v = range(valueMin, valueMax);
  const float a = range(alphaMin, alphaMax);
  return Color::fromHSV(h, s, v, a);
}

}  // namespace engine
