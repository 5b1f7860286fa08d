// The service's cache of the tuning in force: how often it asks the store, and what it serves
// while the store cannot answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cloud/tuning.h"

namespace cloud {
namespace {

// Only the tunings are asked for; everything else fails.
class TuningOnlyStore : public Store {
 public:
  StoreStatus insertAccount(const std::string&, const Bytes&, std::int64_t) override { return no(); }
  StoreStatus findAccount(const std::string&, std::optional<Bytes>*) override { return no(); }
  StoreStatus findUidByTokenHash(const Bytes&, std::optional<std::string>*) override { return no(); }
  StoreStatus readRecord(const std::string&, std::optional<std::string>*) override { return no(); }
  StoreStatus writeRecord(const std::string&, const std::string&, std::int64_t) override { return no(); }
  void close() override {}
  const char* backendName() const override { return "test"; }

  StoreStatus activeTuning(std::optional<TuningVersion>* tuning) override {
    ++reads;
    std::this_thread::sleep_for(readTime);
    if (down) {
      return StoreStatus::failure("the store is down");
    }
    *tuning = active;
    return {};
  }

  std::atomic<int> reads{0};
  std::atomic<bool> down{false};
  std::chrono::milliseconds readTime{0};
  std::optional<TuningVersion> active;

 private:
  static StoreStatus no() { return StoreStatus::failure("not here"); }
};

TEST(TuningCache, AsksTheStoreOnceATtlAndServesTheLastTuningWhileTheStoreIsDown) {
  TuningOnlyStore store;
  store.active = TuningVersion{7, 1767225600, R"({"candyPrice":2})", true};
  TuningCache cache(store, "", std::chrono::milliseconds(200));
  std::string error;
  auto served = cache.current(&error);
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->version, 7);
  EXPECT_EQ(served->body, R"({"version":7,"published":1767225600,"document":{"candyPrice":2}})");
  for (int i = 0; i < 100; ++i) {
    cache.current(&error);
  }
  EXPECT_EQ(store.reads, 1);

  // Down, and slow to say so: one request waits on it, the others serve version 7 at once.
  store.down = true;
  store.readTime = std::chrono::milliseconds(1500);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  std::thread slow([&] {
    std::string why;
    EXPECT_EQ(cache.current(&why)->version, 7);
    EXPECT_EQ(why, "the store is down");
  });
  while (store.reads < 2) {
    std::this_thread::yield();
  }
  const auto start = std::chrono::steady_clock::now();
  error.clear();
  EXPECT_EQ(cache.current(&error)->version, 7);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
      << "waited on the store";
  slow.join();
  EXPECT_EQ(store.reads, 2);
  // The failure counts as a read: the next try is a TTL later.
  cache.current(&error);
  EXPECT_EQ(store.reads, 2);

  // Back, with everything rolled back: version 0 and the built-in document (null here).
  store.down = false;
  store.readTime = std::chrono::milliseconds(0);
  store.active.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  error.clear();
  served = cache.current(&error);
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(served->body, R"({"version":0,"document":null})");
}

TEST(TuningCache, AnIfNoneMatchListMatchesItsTagsWeakOrStrongAndTheWildcard) {
  EXPECT_TRUE(etagMatches(R"("abc")", R"("abc")"));
  EXPECT_TRUE(etagMatches(R"(W/"abc")", R"("abc")"));
  EXPECT_TRUE(etagMatches(R"("x", "abc")", R"("abc")"));
  EXPECT_TRUE(etagMatches("*", R"("abc")"));
  EXPECT_FALSE(etagMatches("", R"("abc")"));
  EXPECT_FALSE(etagMatches(R"("abcd")", R"("abc")"));
  EXPECT_FALSE(etagMatches("abc", R"("abc")"));
}

}  // namespace
}  // namespace cloud
