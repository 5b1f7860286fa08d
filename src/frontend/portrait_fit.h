#pragma once
// The game is designed for a 9:16 portrait screen. A window of any other shape shows that screen
// whole, as large as fits and centred, with the scene's background on either side (a wide
// window) or above and below (a tall one). The engine's screen is that area, so the game lays
// itself out as on a phone, and pointer positions are mapped into it.

#include <algorithm>
#include <cmath>

namespace frontend {

struct PortraitArea {
  int x = 0, y = 0;  // top-left corner in output pixels
  int w = 0, h = 0;
};

// The 9:16 area of a w × h output.
inline PortraitArea portraitArea(int w, int h) {
  if (w <= 0 || h <= 0) {
    return {0, 0, std::max(0, w), std::max(0, h)};
  }
  PortraitArea a;
  if (static_cast<long long>(w) * 16 > static_cast<long long>(h) * 9) {
    a.h = h;
    a.w = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * 9.0 / 16.0)));
  } else {
    a.w = w;
    a.h = std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * 16.0 / 9.0)));
  }
  a.w = std::min(a.w, w);
  a.h = std::min(a.h, h);
  a.x = (w - a.w) / 2;
  a.y = (h - a.h) / 2;
  return a;
}

}  // namespace frontend
