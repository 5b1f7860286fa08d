/*
 * Checks that the simulated clock gathers fractional steps into whole seconds without drifting,
 * and that the system clock gives the calendar time rounded down. Each simulated case runs on a
 * fresh clock set to kStart and compares the final reading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/simulated_wall_clock.h"
#include "platform/system_wall_clock.h"

namespace platform {
namespace {

constexpr std::int64_t kStart = 1'700'000'000;

TEST(SimulatedWallClock, GathersFractionsIntoWholeSeconds) {
  struct Case {
    const char* what;
    std::function<void(SimulatedWallClock&)> run;
    std::int64_t expected;
  };
  // Captures by value, because the returned function runs long after this call's arguments are
  // gone.
  auto frames = [](int n, double dt) {
    return [n, dt](SimulatedWallClock& clock) {
      for (int i = 0; i < n; ++i) {
        clock.advance(dt);
      }
    };
  };
  // Readings round down rather than towards zero: half a second back from kStart must read kStart
  // - 1.
  const Case cases[] = {
      {"60 frames of 1/60 s", frames(60, 1.0 / 60.0), kStart + 1},
      {"59 frames of 1/60 s", frames(59, 1.0 / 60.0), kStart},
      {"one hour of 1/60 s frames", frames(216'000, 1.0 / 60.0), kStart + 3600},
      {"60 single-precision frames", frames(60, static_cast<double>(1.0f / 60.0f)), kStart + 1},
      {"1.5 s twice", frames(2, 1.5), kStart + 3},
      {"just short of a second",
       [](auto& c) {
         // The sum is 0.9999, so any allowance for rounding errors has to stay below 0.0001 s.
         c.advance(0.4);
         c.advance(0.5999);
       },
       kStart},
      {"back by half a second", frames(1, -0.5), kStart - 1},
      {"forward then back",
       [](auto& c) {
         c.advance(0.75);
         c.advance(-0.5);
       },
       kStart},
      {"non-finite amounts are ignored",
       [](auto& c) {
         c.advance(std::nan(""));
         c.advance(std::numeric_limits<double>::infinity());
         // A NaN kept in the gathered fraction would spoil this later step as well.
         c.advance(1.0);
       },
       kStart + 1},
      {"set drops the gathered fraction",
       [](auto& c) {
         c.advance(0.7);
         c.set(100);
         // Had the 0.7 survived set, the sum of 1.2 would read 101.
         c.advance(0.5);
       },
       100},
      {"a huge jump saturates", frames(2, 1e300), std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SimulatedWallClock clock(kStart);
    c.run(clock);
    EXPECT_EQ(clock.nowSeconds(), c.expected) << c.what;
  }
}

TEST(SystemWallClock, ReadsTheCalendarClockInWholeSeconds) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // Readings on both sides keep the check valid when a second ticks over between the calls.
  const auto before = std::chrono::floor<seconds>(system_clock::now()).time_since_epoch().count();
  const std::int64_t now = SystemWallClock().nowSeconds();
  const auto after = std::chrono::floor<seconds>(system_clock::now()).time_since_epoch().count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace platform
