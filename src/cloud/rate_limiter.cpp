/*
 * Grants or refuses one token per call. `take` finds the client's bucket, or the shared one when
 * the table is full, and refills it for the time elapsed before spending. `refill` and `sweep`
 * take no lock themselves and rely on the one `take` holds.
 */
#include "cloud/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace cloud {

RateLimiter::RateLimiter(Settings settings) : settings_(settings), overflow_{settings.burst, 0} {}

void RateLimiter::refill(Bucket& bucket, double now) const {
  // Callers may get the lock out of order; an older `now` adds nothing and never moves `updated`
  // back, so no interval is credited twice.
  if (now > bucket.updated) {
    bucket.tokens = std::min(settings_.burst, bucket.tokens + (now - bucket.updated) * settings_.perSecond);
  }
  bucket.updated = std::max(bucket.updated, now);
}

void RateLimiter::sweep(double now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    refill(it->second, now);
    it = it->second.tokens >= settings_.burst ? buckets_.erase(it) : std::next(it);
  }
  lastSweep_ = now;
}

RateLimiter::Decision RateLimiter::take(const std::string& client, double now) {
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(client);
  Bucket* bucket = nullptr;
  if (it != buckets_.end()) {
    bucket = &it->second;
  } else {
    // A sweep costs one pass over the table; at most one a second, and only when it is full.
    if (buckets_.size() >= settings_.maxClients && now - lastSweep_ >= 1.0) {
      sweep(now);
    }
    if (buckets_.size() < settings_.maxClients) {
      bucket = &buckets_.emplace(client, Bucket{settings_.burst, now}).first->second;
    } else {
      bucket = &overflow_;
    }
  }
  refill(*bucket, now);
  Decision decision;
  if (bucket->tokens >= 1.0) {
    bucket->tokens -= 1.0;
    decision.allowed = true;
    return decision;
  }
  const double wait = settings_.perSecond > 0 ? (1.0 - bucket->tokens) / settings_.perSecond : 3600.0;
  // With 0.25 tokens at 1/3 per second the wait is 2.25 s, reported as 3. Capping at a day first
  // keeps the cast within int.
  decision.retryAfterSeconds = std::max(1, static_cast<int>(std::ceil(std::min(wait, 86400.0))));
  return decision;
}

std::size_t RateLimiter::trackedClients() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

}  // namespace cloud
