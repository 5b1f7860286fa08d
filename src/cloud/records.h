#pragma once
// Records: one JSON object per player at users/{uid}, read whole and replaced whole. The text
// is stored exactly as the client sent it, so numbers round-trip digit for digit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/record_history.h"
#include "cloud/store.h"

namespace cloud {

enum class RecordResult {
  ok,
  notAnObject,  // write: the body is not one JSON object
  unavailable,  // the store failed; `storeError` says why
};

class Records {
 public:
  explicit Records(Store& store) : store_(store) {}
  // Every acknowledged write is noted there (it keeps a snapshot at most once an hour a player).
  void keepHistoryIn(RecordHistory* history) { history_ = history; }

  // The stored text of `uid`'s record (std::nullopt when there is none), and replacing it with
  // `body`, acknowledged once durable. Neither waits: `done` runs once the store has answered (on
  // its thread when its calls are asynchronous, before returning when they complete inline). A
  // body that is not an object is answered at once.
  using ReadDone =
      std::function<void(RecordResult, std::optional<std::string> json, const std::string& storeError)>;
  using WriteDone = std::function<void(RecordResult, const std::string& storeError)>;
  void readAsync(std::string_view uid, ReadDone done);
  void writeAsync(std::string_view uid, const std::string& body, std::int64_t now, WriteDone done);

  static std::string pathOf(std::string_view uid) {
    constexpr std::string_view kUsers = "users/";
    std::string path;
    path.reserve(kUsers.size() + uid.size());  // one allocation on every record's call
    path.append(kUsers).append(uid);
    return path;
  }
  // Exactly one well-formed JSON object in valid UTF-8: no NUL byte, nothing after it but
  // white space.
  static bool isJsonObject(std::string_view text);

 private:
  Store& store_;
  RecordHistory* history_ = nullptr;
};

}  // namespace cloud
