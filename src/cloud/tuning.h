#pragma once
// The tuning in force, as GET /v1/tuning serves it: the active published document, read from
// the store at most once per `ttl` and shared by every request meanwhile, so that an operator's
// publish or rollback (from the command line, beside the running service, or on another
// instance) is served within the TTL and the store sees about one read a second however many
// players start.
//
// The answer's body is
//   {"version":N,"published":UNIX_SECONDS,"document":DOCUMENT}
// with the document as it was published; with nothing published (or everything rolled back)
//   {"version":0,"document":BUILT_IN}
// where BUILT_IN is the game's own values when the service was given them, else null. Either way
// a game that reads version 0 plays with its own built-in values. The ETag is a hash of the body.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/store.h"

namespace cloud {

struct ServedTuning {
  std::int64_t version = 0;
  std::string body;
  std::string etag;  // quoted, as the header carries it
};

class TuningCache {
 public:
  // `builtIn`: the JSON text of the values served as version 0's document; empty serves null.
  TuningCache(Store& store, std::string builtIn, std::chrono::milliseconds ttl = std::chrono::seconds(1));

  // The tuning to serve now. When the store fails, the last one read stays served (a player
  // should not lose the tuning because the store blinked) and *storeError says why; nullptr
  // only when the store has never answered. While one request reads the store, the others
  // serve the last one read without waiting (before the first read, they wait for it).
  std::shared_ptr<const ServedTuning> current(std::string* storeError);

  // The body for one stored version (nullopt: none active), as current() would serve it.
  static ServedTuning serve(const std::optional<TuningVersion>& active, const std::string& builtIn);

 private:
  using Clock = std::chrono::steady_clock;

  Store& store_;
  std::string builtIn_;
  std::chrono::milliseconds ttl_;
  std::mutex readMutex_;  // held across the store's read: one at a time
  std::mutex mutex_;      // guards the three below, never held while the store is read
  std::shared_ptr<const ServedTuning> served_;
  Clock::time_point readAt_{};
  bool refreshing_ = false;
};

// True when an If-None-Match header's value matches `etag` (a list, weak tags and "*" included).
bool etagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace cloud
