#pragma once
// Requests a scene cannot go on without (the menu's sign-in and record read, the game scene's
// record read) are tried again until they succeed, with the cloud client's own capped backoff
// between attempts, paced on game time. Meanwhile the loading cover says what it waits for.
//
// Main thread only: a failed completion reaches the controller through its event queue, which
// reports the failure here; the frame routine asks each frame whether the next attempt is due.

#include <chrono>
#include <optional>

#include "platform/cloud/retry_settings.h"

namespace engine {
class GameObject;
}

namespace game {

// What the loading cover says while it waits for the connection.
inline constexpr const char* kNoConnectionText = "No connection. Retrying…";

class CloudRetry {
 public:
  // An attempt failed at game time `now`; the next one is due after the backoff.
  void failed(double now) {
    ++failures_;
    dueAt_ = now + std::chrono::duration<double>(backoff_.delayAfter(failures_)).count();
  }
  // True once, when the next attempt is due.
  bool due(double now) {
    if (!dueAt_ || now < *dueAt_) {
      return false;
    }
    dueAt_.reset();
    return true;
  }
  // At least one attempt has failed since the last success.
  bool failing() const { return failures_ > 0; }
  void succeeded() {
    failures_ = 0;
    dueAt_.reset();
  }

 private:
  platform::cloud::RetrySettings backoff_;
  int failures_ = 0;
  std::optional<double> dueAt_;
};

// Puts `text` on the loading cover's label (its first child with a text).
void setLoadingText(engine::GameObject* loadingPanel, const char* text);

}  // namespace game
