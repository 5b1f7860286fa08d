#pragma once
// Spacing of ad requests after failed loads. Without it a device with no network answers every
// failed load with an immediate new one, a tight loop of requests that drains the battery and
// floods the ad network. The first retry waits 1 s, each further failure doubles the wait up to
// 60 s, and a successful load starts again from 1 s.

#include <algorithm>

namespace game {

class RetryBackoff {
 public:
  static constexpr double kFirstDelaySeconds = 1.0;
  static constexpr double kMaxDelaySeconds = 60.0;

  // The wait before the retry that answers this failure; the next failure waits twice as long.
  double nextDelay() {
    const double delay = next_;
    next_ = std::min(next_ * 2.0, kMaxDelaySeconds);
    return delay;
  }
  void reset() { next_ = kFirstDelaySeconds; }

 private:
  double next_ = kFirstDelaySeconds;
};

}  // namespace game
