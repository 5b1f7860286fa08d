#pragma once
// Pixel checks on software frames: whether an area shows anything beyond one flat colour.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "frontend/software_frame.h"

namespace frontend::testing {

// A frame for a test; throws with the reason when none can be made, which fails that test.
inline std::unique_ptr<SoftwareFrame> makeFrame(int width, int height) {
  std::string error;
  std::unique_ptr<SoftwareFrame> frame = SoftwareFrame::create(width, height, &error);
  if (!frame) {
    throw std::runtime_error(error);
  }
  return frame;
}

// Share of the pixels in the rectangle (top-left origin) that differ from `colour`.
inline double shareUnlike(const SoftwareFrame& frame, int x, int y, int w, int h, std::uint32_t colour) {
  int differ = 0, total = 0;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      ++total;
      if (frame.pixel(xx, yy) != colour) ++differ;
    }
  }
  return total == 0 ? 0.0 : static_cast<double>(differ) / total;
}

// Share of the pixels that differ from the area's most common colour: text on a plate gives a
// few percent, an empty plate none.
inline double inkShare(const SoftwareFrame& frame, int x, int y, int w, int h) {
  std::map<std::uint32_t, int> counts;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) ++counts[frame.pixel(xx, yy)];
  }
  std::uint32_t common = 0;
  int most = -1;
  for (auto [c, n] : counts) {
    if (n > most) {
      most = n;
      common = c;
    }
  }
  return shareUnlike(frame, x, y, w, h, common);
}

inline std::uint64_t frameHash(const SoftwareFrame& frame) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < frame.height(); y += 2) {
    for (int x = 0; x < frame.width(); x += 2) h = (h ^ frame.pixel(x, y)) * 1099511628211ull;
  }
  return h;
}

}  // namespace frontend::testing
