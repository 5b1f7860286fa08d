#include "cloud/tuning.h"

#include <cstdio>
#include <utility>

namespace cloud {

namespace {

// 64-bit FNV-1a: a body's tag, not a secret.
std::string etagOf(std::string_view body) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

TuningCache::TuningCache(Store& store, std::string builtIn, std::chrono::milliseconds ttl)
    : store_(store), builtIn_(std::move(builtIn)), ttl_(ttl) {}

ServedTuning TuningCache::serve(const std::optional<TuningVersion>& active, const std::string& builtIn) {
  ServedTuning served;
  // The stored text was checked when it was published and is spliced in as it stands.
  if (active) {
    served.version = active->version;
    served.body = "{\"version\":" + std::to_string(active->version) +
                  ",\"published\":" + std::to_string(active->published) + ",\"document\":" + active->json +
                  "}";
  } else {
    served.body = "{\"version\":0,\"document\":" + (builtIn.empty() ? std::string("null") : builtIn) + "}";
  }
  served.etag = etagOf(served.body);
  return served;
}

std::shared_ptr<const ServedTuning> TuningCache::current(std::string* storeError) {
  {
    std::lock_guard lock(mutex_);
    if (served_ && (Clock::now() - readAt_ < ttl_ || refreshing_)) {
      return served_;  // fresh, or another request is reading the store: this one still serves
    }
    refreshing_ = true;
  }
  // One read of the store at a time; a request that waited here finds it done.
  std::lock_guard reading(readMutex_);
  {
    std::lock_guard lock(mutex_);
    if (served_ && Clock::now() - readAt_ < ttl_) {
      refreshing_ = false;
      return served_;
    }
  }
  std::optional<TuningVersion> active;
  const StoreStatus status = store_.activeTuning(&active);
  std::lock_guard lock(mutex_);
  refreshing_ = false;
  // A failed read is tried again a TTL later too: a store that is down is not asked by every
  // request, and the last tuning read stays served meanwhile.
  readAt_ = Clock::now();
  if (!status.ok()) {
    *storeError = status.message;
    return served_;
  }
  if (!served_ || served_->version != (active ? active->version : 0)) {
    served_ = std::make_shared<const ServedTuning>(serve(active, builtIn_));
  }
  return served_;
}

bool etagMatches(std::string_view ifNoneMatch, std::string_view etag) {
  while (!ifNoneMatch.empty()) {
    const std::size_t comma = ifNoneMatch.find(',');
    std::string_view tag = trimmed(ifNoneMatch.substr(0, comma));
    ifNoneMatch = comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
    if (tag == "*") {
      return true;
    }
    if (tag.substr(0, 2) == "W/") {
      tag.remove_prefix(2);  // If-None-Match compares weakly
    }
    if (tag == etag) {
      return true;
    }
  }
  return false;
}

}  // namespace cloud
