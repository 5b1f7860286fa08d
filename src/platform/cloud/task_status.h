#pragma once
// How an asynchronous cloud task ended. Every completion carries exactly one of these.

#include <string_view>

namespace platform::cloud {

enum class TaskStatus {
  Completed,  // the service answered and the task did what was asked
  Failed,     // it could not be done; the result's error says why
  Cancelled,  // it was given up before it could end: a newer write replaced it, or the client closed
};

constexpr std::string_view name(TaskStatus status) {
  switch (status) {
    case TaskStatus::Completed:
      return "Completed";
    case TaskStatus::Failed:
      return "Failed";
    case TaskStatus::Cancelled:
      return "Cancelled";
  }
  return "Unknown";
}

}  // namespace platform::cloud
