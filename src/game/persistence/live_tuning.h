#pragma once
// The economy's tuning for one session: what the cloud service has in force (GET /v1/tuning),
// fetched at start-up, checked by the same reader the publish command used, and fixed the first
// time the game scene is built, for the rest of the session; an answer that comes later is only
// kept for the next start. A good answer is kept in the local store, so that a start without the
// service plays with the last tuning the player had; an answer the game cannot use, a service
// that cannot be reached and a kept copy that is damaged each fall back to the next: the service's
// answer, then the kept one, then the game's built-in values. Version 0 (nothing published) is
// the built-in values.
//
// An experiment's variant is the player's by the uid (game/tuning_json.h: variantFor), so it is
// the same at every start, on every device, while the experiment runs.
//
// Threads: answered()/failed() may be called on the cloud client's worker; they only store the
// answer and raise a flag. Everything else runs on the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "game/tuning.h"
#include "game/tuning_json.h"
#include "platform/key_value_store.h"

namespace platform::cloud {
class TuningFeed;
}  // namespace platform::cloud

namespace game {

// The body of GET /v1/tuning: {"version":N,"published":T,"document":DOCUMENT}; version 0 plays
// with the built-in values whatever its document holds.
struct ServedTuning {
  std::int64_t version = 0;
  std::int64_t published = 0;
  TuningDocument document;  // empty variants for version 0
};
// Throws TuningError ("SOURCE: FIELD: why") for a body the game cannot use.
ServedTuning readServedTuning(std::string_view body, const std::string& source);

class LiveTuning {
 public:
  // The last good answer of the service, its body as it came.
  static constexpr std::string_view kKeptKey = "tuningInForce";

  // `log` takes a line for the game's log (may be empty).
  explicit LiveTuning(platform::KeyValueStore& store, std::function<void(const std::string&)> log = {});

  // Starts the one fetch of this start-up; its answer arrives through answered()/failed().
  // `feed` must outlive the fetch (the connection's close ends it).
  void fetch(platform::cloud::TuningFeed& feed);
  // Any thread: the service's answer, or why there is none.
  void answered(std::string body);
  void failed(const std::string& message);

  // Main thread, once a frame: takes an answer that came in, keeping a good one.
  void poll();
  // Main thread: the tuning of this session for the player `uid`, fixed by the first call with
  // a uid (without one: the built-in values, nothing fixed).
  const EconomyTuning& forSession(std::string_view uid);

  // For the automation driver: null until the session's tuning is fixed, then
  // {"source": "service"/"kept"/"built-in", "version", "experiment", "variant", "values"}.
  nlohmann::json describe() const;

 private:
  struct Candidate {
    std::string source;
    ServedTuning served;
  };
  std::optional<Candidate> usable(const std::string& body, const std::string& source);
  void log(const std::string& line) const;

  platform::KeyValueStore& store_;
  std::function<void(const std::string&)> log_;

  std::mutex inboxMutex_;  // guards inbox_
  std::optional<std::string> inbox_;
  std::atomic<bool> arrived_{false};

  std::optional<Candidate> fresh_;  // the service's good answer of this start-up
  bool fixed_ = false;
  EconomyTuning tuning_;
  nlohmann::json description_;
};

}  // namespace game
