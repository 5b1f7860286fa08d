#pragma once
// The calendar clock the economy stamps saves with and measures time away by. Distinct from the
// engine's frame time: this one keeps running while the app is closed.

#include <cstdint>

namespace platform {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Whole seconds since the Unix epoch, UTC.
  virtual std::int64_t nowSeconds() const = 0;
};

}  // namespace platform
