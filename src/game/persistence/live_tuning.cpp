/*
 * Turns a served JSON body into a session's economy values, passing it from the fetch callback to
 * the main thread through a one-slot inbox. poll() empties that slot, validates the body, stores
 * it and holds it as the fresh candidate. forSession() polls once more, then settles on the fresh
 * candidate, the stored body or the defaults, and returns that same choice from then on. Stored
 * bodies go through the same validation as fetched ones.
 */
#include "game/persistence/live_tuning.h"

#include <utility>

#include "platform/cloud/tuning_feed.h"

namespace game {

ServedTuning readServedTuning(std::string_view body, const std::string& source) {
  const nlohmann::json served = parseJsonText(body, source);
  if (!served.is_object()) {
    throw TuningError(source + ": must be a JSON object, got " + shortJson(served));
  }
  ServedTuning out;
  const auto version = served.find("version");
  // The type test comes before the conversion: 3 passes, while 3.0, "3" and -1 are refused.
  if (version == served.end() || !version->is_number_integer() || version->get<std::int64_t>() < 0) {
    throw TuningError(source + ": version: must be a whole number from 0");
  }
  out.version = version->get<std::int64_t>();
  if (const auto published = served.find("published");
      published != served.end() && published->is_number_integer()) {
    out.published = published->get<std::int64_t>();
  }
  // Returning here lets a version 0 body omit its document.
  if (out.version == 0) {
    return out;
  }
  const auto document = served.find("document");
  if (document == served.end()) {
    throw TuningError(source + ": document: is missing");
  }
  try {
    out.document = readTuningDocument(*document);
  } catch (const TuningError& e) {
    throw TuningError(source + ": document." + e.what());
  }
  return out;
}

LiveTuning::LiveTuning(platform::KeyValueStore& store, std::function<void(const std::string&)> log)
    : store_(store), log_(std::move(log)) {}

void LiveTuning::fetch(platform::cloud::TuningFeed& feed) {
  // The callback captures a bare this, so this object must outlive the fetch. A status neither
  // completed nor Failed leaves no trace.
  feed.fetchAsync([this](const platform::cloud::TuningFetchResult& result) {
    if (result.completed()) {
      answered(result.body);
    } else if (result.status == platform::cloud::TaskStatus::Failed) {
      failed(result.message);
    }
  });
}

void LiveTuning::answered(std::string body) {
  {
    std::lock_guard lock(inboxMutex_);
    inbox_ = std::move(body);
  }
  // Raised after the body is in place; the release pairs with poll()'s acquire. A second answer
  // before the next poll replaces the first.
  arrived_.store(true, std::memory_order_release);
}

// Unreachable is the offline start the kept tuning is for: nothing to tell.
void LiveTuning::failed(const std::string&) {}

void LiveTuning::log(const std::string& line) const {
  if (log_) {
    log_(line);
  }
}

std::optional<LiveTuning::Candidate> LiveTuning::usable(const std::string& body, const std::string& source) {
  try {
    return Candidate{
        source, readServedTuning(body, source == "service" ? "the service's tuning" : "the kept tuning")};
  } catch (const TuningError& e) {
    log("tuning not used: " + std::string(e.what()));
    return std::nullopt;
  }
}

void LiveTuning::poll() {
  if (!arrived_.load(std::memory_order_acquire)) {
    return;
  }
  std::optional<std::string> body;
  {
    std::lock_guard lock(inboxMutex_);
    body = std::move(inbox_);
    // A moved-from optional still counts as holding a value, so it must be emptied explicitly.
    inbox_.reset();
    arrived_.store(false, std::memory_order_relaxed);
  }
  // answered() raises the flag after unlocking, so a poll in between can take the body early and
  // leave the flag raised over an empty inbox.
  if (!body) {
    return;
  }
  std::optional<Candidate> candidate = usable(*body, "service");
  if (!candidate) {
    return;
  }
  // Nothing published and nothing kept: the store stays as it was (no key written).
  if (candidate->served.version != 0 || store_.has(kKeptKey)) {
    // A version 0 answer overwrites an older stored body, so a later offline start does not bring
    // back withdrawn values.
    store_.setString(kKeptKey, *body);
  }
  fresh_ = std::move(candidate);
}

const EconomyTuning& LiveTuning::forSession(std::string_view uid) {
  if (fixed_) {
    return tuning_;
  }
  poll();
  // Nobody signed in: the game scene waits behind its cover for the menu's sign-in and plays
  // nothing meanwhile, so nothing is fixed until there is a player to pick a variant for.
  static const EconomyTuning kBuiltIn{};
  if (uid.empty()) {
    return kBuiltIn;
  }
  // Set even if no candidate proves usable; later calls ignore their uid.
  fixed_ = true;
  std::optional<Candidate> chosen = std::move(fresh_);
  fresh_.reset();
  // A fresh version 0 counts as chosen, so the stored body is not consulted and tuning_ keeps its
  // defaults.
  if (!chosen) {
    if (const std::string kept = store_.getString(kKeptKey); !kept.empty()) {
      chosen = usable(kept, "kept");
    }
  }
  description_ = {{"source", "built-in"}, {"version", 0}, {"experiment", nullptr}, {"variant", nullptr}};
  if (chosen) {
    description_["source"] = chosen->source;
    description_["version"] = chosen->served.version;
    const TuningDocument& document = chosen->served.document;
    if (chosen->served.version != 0 && !document.variants.empty()) {
      const std::size_t index = variantFor(document, uid);
      tuning_ = document.variants[index].tuning;
      // Without an experiment name the picked variant's values still apply, but both description
      // entries stay null.
      if (!document.experiment.empty()) {
        description_["experiment"] = document.experiment;
        description_["variant"] = document.variants[index].name;
      }
    }
  }
  description_["values"] = tuningToJson(tuning_);
  return tuning_;
}

nlohmann::json LiveTuning::describe() const {
  return fixed_ ? description_ : nlohmann::json();
}

}  // namespace game
