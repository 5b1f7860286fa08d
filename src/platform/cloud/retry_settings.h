#pragma once
// How long a failed write waits before it is sent again: capped exponential backoff.

#include <chrono>

namespace platform::cloud {

struct RetrySettings {
  std::chrono::milliseconds initialDelay{100};  // after the first failure
  std::chrono::milliseconds maxDelay{5000};     // the doubling stops here
  // Each delay is shortened by a random part of up to this fraction, so that many clients that
  // lost the service together do not all come back in the same millisecond. 0 in tests.
  double jitter = 0.2;
  // Where the game plays on without the network (the browser build): a read waiting behind a
  // write that could not reach the service is answered with that write's value, the newest the
  // device knows, instead of failing with it. The write still waits for the network.
  bool answerReadsFromUnlandedWrites = false;

  // The wait after `failures` failed attempts in a row (1 = the first), before jitter.
  std::chrono::milliseconds delayAfter(int failures) const {
    std::chrono::milliseconds delay = initialDelay;
    for (int i = 1; i < failures && delay < maxDelay; ++i) {
      delay *= 2;
    }
    return delay < maxDelay ? delay : maxDelay;
  }
};

}  // namespace platform::cloud
