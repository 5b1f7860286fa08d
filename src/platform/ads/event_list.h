#pragma once
// A list of subscribed handlers for one ad event. Subscribing and raising may happen on different
// threads: handlers are copied under the lock and called outside it, so a handler may subscribe or
// call back into the ad without deadlocking.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::ads {

template <typename... Args>
class EventList {
 public:
  using Handler = std::function<void(Args...)>;

  void subscribe(Handler handler) {
    if (!handler) {
      return;
    }
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
  }

  void raise(Args... args) const {
    std::vector<Handler> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers = handlers_;
    }
    for (const auto& handler : handlers) {
      handler(args...);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Handler> handlers_;
};

}  // namespace platform::ads
