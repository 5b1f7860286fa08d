#pragma once
// A path in the cloud database ("users/UID") and the two things the game does with it: read the
// whole value, replace it with raw JSON. Cheap to copy; made by Database::reference().

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cloud/database_error.h"
#include "platform/cloud/task_status.h"

namespace platform::cloud {

class RequestQueue;
class AuthState;

struct ReadResult {
  TaskStatus status = TaskStatus::Failed;
  std::optional<std::string> rawJson;  // when Completed: the stored JSON text, absent when none
  std::optional<DatabaseError> error;  // when Failed
  std::string message;                 // one line for logs when Failed

  bool completed() const { return status == TaskStatus::Completed; }
};

struct WriteResult {
  TaskStatus status = TaskStatus::Failed;
  std::optional<DatabaseError> error;  // when Failed
  std::string message;

  bool completed() const { return status == TaskStatus::Completed; }
};

class DatabaseReference {
 public:
  // The reference one level down. `name` may hold several levels ("a/b"); empty levels are
  // skipped. "." and ".." and control characters make a reference whose requests fail with
  // InvalidPath.
  DatabaseReference child(std::string_view name) const;

  // "users/abc"; "" for the root.
  const std::string& path() const { return path_; }
  bool valid() const { return valid_; }

  // Reads the whole value. Completed with no rawJson when nothing is stored there. Waits for the
  // writes to this path made before it, so it sees them. `done` runs on the client's worker.
  void getValueAsync(std::function<void(const ReadResult&)> done) const;

  // Replaces the whole value with `json`. Writes to one path land in the order they were made;
  // one still queued when a newer one comes is replaced (and ends Cancelled). A write that fails
  // on the network or on a service error is retried with backoff until it lands. Made with the
  // token of the user signed in now. `done` (may be empty) runs on the client's worker.
  void setRawJsonValueAsync(std::string json, std::function<void(const WriteResult&)> done = {}) const;

 private:
  friend class Database;
  DatabaseReference(std::shared_ptr<RequestQueue> queue, std::shared_ptr<AuthState> auth, std::string path,
                    std::string pathPrefix, bool valid);

  std::string target() const;

  std::shared_ptr<RequestQueue> queue_;
  std::shared_ptr<AuthState> auth_;
  std::string path_;
  std::string pathPrefix_;  // the service URL's own path, before "/v1/data/..."
  bool valid_ = true;
};

}  // namespace platform::cloud
