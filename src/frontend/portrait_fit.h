#pragma once
// Where the game shows in an output of any shape. The game is laid out for portrait phones, 9:16
// and taller: its UI anchors to the screen's edges and its camera keeps the play field's width.
// So the game's screen is
//   - on a phone-shaped output (9:16 or taller), the whole safe area: the part of the output
//     clear of the notch, the rounded corners and the home bar, as the device reports them;
//   - on a wider output (a tablet, a landscape desktop window), the tallest 9:16 box that fits
//     the safe area, centred, with the scene's backdrop on either side;
//   - on an output taller than a phone can be (kTallest), that height, centred.
// The engine's screen is that area, so the game lays itself out as on a phone, and pointer
// positions are mapped into it. What lies outside it (the insets, the bars) shows the screen's
// backdrop, and in a candy game the field's backdrop and ground carried on.

#include <algorithm>
#include <cmath>

namespace frontend {

struct PortraitArea {
  int x = 0, y = 0;  // top-left corner in output pixels
  int w = 0, h = 0;
};

// Output pixels at each edge the game's content must keep clear of (the page's safe-area insets).
struct SafeInsets {
  int top = 0, right = 0, bottom = 0, left = 0;
  bool operator==(const SafeInsets&) const = default;
};

// The tallest screen the game stretches to, as height over width: 21:9 phones. Beyond it the
// game's screen stops growing and the rest shows the backdrop.
inline constexpr double kTallest = 21.0 / 9.0;

// The game's screen in a w × h output whose edges are `insets` deep.
inline PortraitArea gameArea(int w, int h, SafeInsets insets = {}) {
  const auto clampInset = [](int inset, int size) { return std::clamp(inset, 0, std::max(0, size / 3)); };
  const int top = clampInset(insets.top, h), bottom = clampInset(insets.bottom, h);
  const int left = clampInset(insets.left, w), right = clampInset(insets.right, w);
  const int sw = w - left - right, sh = h - top - bottom;
  if (sw <= 0 || sh <= 0) {
    return {0, 0, std::max(0, w), std::max(0, h)};
  }
  PortraitArea a;
  if (static_cast<long long>(sw) * 16 > static_cast<long long>(sh) * 9) {
    a.h = sh;
    a.w = std::max(1, static_cast<int>(std::lround(static_cast<double>(sh) * 9.0 / 16.0)));
  } else {
    a.w = sw;
    a.h = std::max(1, static_cast<int>(std::lround(static_cast<double>(sw) * kTallest)));
  }
  a.w = std::min(a.w, sw);
  a.h = std::min(a.h, sh);
  a.x = left + (sw - a.w) / 2;
  a.y = top + (sh - a.h) / 2;
  return a;
}

// The same with no insets (a desktop window, a screenshot).
inline PortraitArea portraitArea(int w, int h) {
  return gameArea(w, h);
}

}  // namespace frontend
