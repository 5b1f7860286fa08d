#pragma once
// The service's tuning in force (GET /v1/tuning): public, so no sign-in is needed, and read once
// at start-up. Built on a Connection that must outlive it.

#include <functional>
#include <string>

#include "platform/cloud/task_status.h"

namespace platform::cloud {

class Connection;

struct TuningFetchResult {
  TaskStatus status = TaskStatus::Failed;
  std::string body;     // when Completed: the answer's body as the service sent it
  std::string message;  // one line for logs when Failed
  bool completed() const { return status == TaskStatus::Completed; }
};

class TuningFeed {
 public:
  explicit TuningFeed(Connection& connection);

  // Reads the tuning in force once (no retries: a start-up that cannot reach the service plays
  // with what it kept). `done` runs on the client's worker.
  void fetchAsync(std::function<void(const TuningFetchResult&)> done) const;

 private:
  Connection& connection_;
};

}  // namespace platform::cloud
