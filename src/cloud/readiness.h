#pragma once
// Readiness: whether the service can take writes now, for GET /readyz. Each answer comes from a
// real attempt (Store::checkWritable), made at most once a second however often it is asked, so
// a flood of probes costs the disk nothing; callers that arrive while an attempt runs wait for
// it and share its result.
//
// Threads: check() from any thread; it may block for as long as the store's attempt takes.

#include <chrono>
#include <mutex>
#include <string>

#include "cloud/store.h"

namespace cloud {

class Readiness {
 public:
  explicit Readiness(Store& store, std::chrono::milliseconds reuse = std::chrono::seconds(1))
      : store_(store), reuse_(reuse) {}

  StoreStatus check();

 private:
  using Clock = std::chrono::steady_clock;

  Store& store_;
  std::chrono::milliseconds reuse_;
  std::mutex mutex_;  // held across an attempt: one at a time
  Clock::time_point checked_{};
  StoreStatus last_;
};

}  // namespace cloud
