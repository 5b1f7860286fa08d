#pragma once
// How long one pass of the painter may spend filling the text and look caches. A page's start
// makes what its first frame shows over a few passes this way (FramePainter::prefill), each short
// enough not to hold up the page: a fill that would start after the pass's share is spent is left
// for the next pass, and the pass says so. The first fill of a pass always runs, so every pass
// gets further. Unlimited unless limited.

#include <SDL.h>

namespace frontend {

class FillBudget {
 public:
  // Starts a pass with `millis` for its fills (0: no limit).
  void startFrame(double millis) {
    limit_ = millis;
    start_ = SDL_GetPerformanceCounter();
    filled_ = false;
    skipped_ = false;
  }
  // Whether a fill may run now; false marks the pass as leaving some for a later one.
  bool mayFill() {
    if (limit_ > 0 && filled_ && elapsedMillis() >= limit_) {
      skipped_ = true;
      return false;
    }
    filled_ = true;
    return true;
  }
  // Whether the pass left a fill for a later one.
  bool skipped() const { return skipped_; }

 private:
  double elapsedMillis() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - start_) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
  }

  double limit_ = 0;
  Uint64 start_ = 0;
  bool filled_ = false;
  bool skipped_ = false;
};

}  // namespace frontend
