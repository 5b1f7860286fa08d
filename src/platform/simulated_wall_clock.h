#pragma once
// A calendar clock under the caller's control: the automation driver starts it at --clock, moves
// it on with every frame's time and sets it on command; tests use it to fake time away.

#include "platform/wall_clock.h"

namespace platform {

class SimulatedWallClock final : public WallClock {
 public:
  explicit SimulatedWallClock(std::int64_t startSeconds) : seconds_(startSeconds) {}

  std::int64_t nowSeconds() const override { return seconds_; }

  // Jumps to `seconds`, dropping any fraction of a second gathered so far.
  void set(std::int64_t seconds);
  // Moves on by `seconds` (negative moves back). Fractions are kept between calls, counted in
  // whole nanoseconds so that sixty frames of 1/60 s always make exactly one second, with no
  // floating-point drift however long the run. Non-finite amounts are ignored.
  void advance(double seconds);

 private:
  std::int64_t seconds_;
  std::int64_t nanos_ = 0;  // fraction of the current second, 0 to 999'999'999
};

}  // namespace platform
