/*
 * Floors the system clock to whole seconds, so pre-1970 times also round down.
 */
#include "platform/system_wall_clock.h"

#include <chrono>

namespace platform {

std::int64_t SystemWallClock::nowSeconds() const {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return now.time_since_epoch().count();
}

}  // namespace platform
