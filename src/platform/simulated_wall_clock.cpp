#include "platform/simulated_wall_clock.h"

#include <cmath>
#include <limits>

namespace platform {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

void SimulatedWallClock::set(std::int64_t seconds) {
  seconds_ = seconds;
  nanos_ = 0;
}

void SimulatedWallClock::advance(double seconds) {
  if (!std::isfinite(seconds)) {
    return;
  }
  // Whole seconds and the fraction apart, so huge jumps neither overflow the nanosecond count
  // nor lose the fraction to rounding.
  constexpr double kLimit = 9.0e18;
  const double whole = std::trunc(seconds);
  const double clampedWhole = std::fmax(-kLimit, std::fmin(kLimit, whole));
  const auto fractionNanos = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));

  std::int64_t nanos = nanos_ + fractionNanos;  // within (-2e9, 2e9)
  std::int64_t carry = static_cast<std::int64_t>(clampedWhole);
  while (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++carry;
  }
  while (nanos < 0) {
    nanos += kNanosPerSecond;
    --carry;
  }
  nanos_ = nanos;
  seconds_ = saturatingAdd(seconds_, carry);
}

}  // namespace platform
