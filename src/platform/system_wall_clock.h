#pragma once
// The device's real calendar clock.

#include "platform/wall_clock.h"

namespace platform {

class SystemWallClock final : public WallClock {
 public:
  std::int64_t nowSeconds() const override;
};

}  // namespace platform
