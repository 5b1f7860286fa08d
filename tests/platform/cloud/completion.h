#pragma once
// Catches one completion from the cloud client's worker: its result and the thread it ran on.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace platform::cloud::test_support {

template <class Result>
class Completion {
 public:
  std::function<void(const Result&)> callback() {
    return [promise = promise_](const Result& result) {
      promise->set_value({result, std::this_thread::get_id()});
    };
  }

  bool arrived(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    return future_.wait_for(within) == std::future_status::ready;
  }
  // Waits for it (a few seconds at most; a missing completion is a failure, not a hang).
  const Result& result() { return outcome().result; }
  std::thread::id thread() { return outcome().thread; }

 private:
  struct Outcome {
    Result result;
    std::thread::id thread;
  };
  const Outcome& outcome() {
    if (!arrived()) throw std::runtime_error("the completion never came");
    return future_.get();
  }

  std::shared_ptr<std::promise<Outcome>> promise_ = std::make_shared<std::promise<Outcome>>();
  std::shared_future<Outcome> future_ = promise_->get_future().share();
};

}  // namespace platform::cloud::test_support
