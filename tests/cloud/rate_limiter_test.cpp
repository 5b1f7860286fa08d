#include "cloud/rate_limiter.h"

#include <gtest/gtest.h>

namespace cloud {
namespace {

TEST(RateLimiter, AllowsABurstThenRefillsAtTheRate) {
  RateLimiter limiter({3, 0.5, 100});  // one token back every 2 s
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(limiter.take("10.0.0.1", 100.0).allowed) << i;
  }
  const auto refused = limiter.take("10.0.0.1", 100.0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfterSeconds, 2);
  EXPECT_FALSE(limiter.take("10.0.0.1", 101.0).allowed) << "half a token is not a token";
  EXPECT_TRUE(limiter.take("10.0.0.1", 102.0).allowed);
  EXPECT_FALSE(limiter.take("10.0.0.1", 102.0).allowed);
  // A long pause refills to the burst, not beyond it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(limiter.take("10.0.0.1", 10000.0).allowed);
  }
  EXPECT_FALSE(limiter.take("10.0.0.1", 10000.0).allowed);
}

TEST(RateLimiter, AddressesHaveTheirOwnBuckets) {
  RateLimiter limiter({1, 0.01, 100});
  EXPECT_TRUE(limiter.take("10.0.0.1", 0).allowed);
  EXPECT_FALSE(limiter.take("10.0.0.1", 0).allowed);
  EXPECT_TRUE(limiter.take("10.0.0.2", 0).allowed);
}

TEST(RateLimiter, StaysBoundedUnderManyAddresses) {
  RateLimiter limiter({2, 1.0, 10});
  for (int i = 0; i < 1000; ++i) {
    limiter.take("10.0.1." + std::to_string(i), 0);
  }
  EXPECT_LE(limiter.trackedClients(), 10u);
  // Beyond the table, newcomers share one bucket: they are limited as a crowd, not let through.
  EXPECT_FALSE(limiter.take("10.0.9.9", 0).allowed);
  // Once the tracked buckets have refilled they are forgotten, and new addresses get their own.
  EXPECT_TRUE(limiter.take("10.0.9.9", 10).allowed);
  EXPECT_LE(limiter.trackedClients(), 10u);
}

}  // namespace
}  // namespace cloud
