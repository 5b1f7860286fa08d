#pragma once
// Seedable random numbers with the ranges the game relies on:
//   range(int lo, int hi)      uniform whole number in [lo, hi), upper bound EXCLUDED (lo if hi <= lo)
//   range(float lo, float hi)  uniform real number in [lo, hi], BOTH bounds included (reversed
//                              bounds are swapped)
//   value()                    range(0.0f, 1.0f)
//   colorHSV(...)              hue, saturation, value (and alpha) each drawn in its closed range, in
//                              that order, then converted to RGB. Value may exceed 1: the channels
//                              then exceed 1 too (only drawing clamps).

#include <cstdint>
#include <random>

#include "engine/math_types.h"

namespace engine {

class Random {
 public:
  Random() : Random(5489u) {}
  explicit Random(std::uint64_t seed) : gen_(seed) {}

  void seed(std::uint64_t seed) { gen_.seed(seed); }

  int range(int lo, int hi);
  float range(float lo, float hi);
  float value() { return range(0.0f, 1.0f); }
  Color colorHSV(float hueMin, float hueMax, float saturationMin, float saturationMax, float valueMin,
                 float valueMax, float alphaMin = 1.0f, float alphaMax = 1.0f);

  // The closed-range mapping range(float) uses: `bits` (24 of them) from 0 to kUnitMask give lo to
  // hi inclusive. Exposed so the bounds can be checked exactly.
  static constexpr std::uint32_t kUnitMask = (1u << 24) - 1u;
  static float lerpClosed(float lo, float hi, std::uint32_t bits);

 private:
  std::mt19937_64 gen_;
};

}  // namespace engine
