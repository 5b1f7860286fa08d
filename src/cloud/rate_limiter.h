#pragma once
// Token buckets per client address, for sign-ups: each address may make `burst` accounts at
// once and then one more every 1/perSecond seconds. Memory stays bounded: buckets that have
// refilled completely are the same as new ones and are dropped, and past `maxClients` addresses
// the newcomers share one bucket (an attacker with many addresses slows down only newcomers).

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cloud {

class RateLimiter {
 public:
  struct Settings {
    double burst = 20;
    double perSecond = 20.0 / 60.0;
    std::size_t maxClients = 100000;
  };

  struct Decision {
    bool allowed = false;
    int retryAfterSeconds = 0;  // when refused: whole seconds until a token is back (at least 1)
  };

  explicit RateLimiter(Settings settings);

  // Takes one token from `client`'s bucket at `now` (seconds on a steady clock).
  Decision take(const std::string& client, double now);

  std::size_t trackedClients() const;

 private:
  struct Bucket {
    double tokens;
    double updated;
  };

  void refill(Bucket& bucket, double now) const;
  void sweep(double now);

  Settings settings_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  Bucket overflow_;
  double lastSweep_ = 0;
};

}  // namespace cloud
