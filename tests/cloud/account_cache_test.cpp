// The account cache: bounded, drops what was not used lately rather than starting over, and a
// uid it dropped is still checked against the store.

#include "cloud/account_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "cloud/accounts.h"

namespace cloud {
namespace {

Bytes hashOf(int n) {
  return sha256("token " + std::to_string(n));
}

TEST(AccountCache, KeepsWhatIsUsedAndDropsOneEntryAtATimeWhenFull) {
  AccountCache cache(3);
  for (int n = 0; n < 3; ++n) {
    cache.remember("u" + std::to_string(n), hashOf(n));
  }
  // u0 and u2 are asked for; u1 is not, so it is the one that makes room.
  EXPECT_EQ(cache.find("u0"), hashOf(0));
  EXPECT_EQ(cache.find("u2"), hashOf(2));
  cache.remember("u3", hashOf(3));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.find("u1"));
  EXPECT_EQ(cache.find("u0"), hashOf(0));
  EXPECT_EQ(cache.find("u2"), hashOf(2));
  EXPECT_EQ(cache.find("u3"), hashOf(3));

  // Far past its size, a steadily used entry stays while a stream of new ones passes through.
  for (int n = 4; n < 1000; ++n) {
    ASSERT_TRUE(cache.find("u0")) << "after " << n;
    cache.remember("u" + std::to_string(n), hashOf(n));
    ASSERT_LE(cache.size(), 3u);
  }
  EXPECT_EQ(cache.find("u999"), hashOf(999));
}

// Many entries in, many dropped: every uid the cache holds is found with its own hash, none is
// held twice or lost where a lookup cannot reach it, and a uid too long to keep is not kept.
TEST(AccountCache, StaysConsistentThroughManyEvictions) {
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    AccountCache cache(capacity);
    const int pool = static_cast<int>(capacity) * 3 + 5;
    std::uint64_t state = 12345;
    const auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(pool));
    };
    for (int step = 0; step < 20000; ++step) {
      const int n = next();
      const std::string uid = "player-" + std::to_string(n);
      if (step % 3 == 0) {
        const auto found = cache.find(uid);
        ASSERT_TRUE(!found || *found == hashOf(n)) << uid;
      } else {
        cache.remember(uid, hashOf(n));
        ASSERT_EQ(cache.find(uid), hashOf(n)) << "capacity " << capacity << ", step " << step;
      }
      if (step % 997 == 0 || step == 19999) {
        std::size_t reachable = 0;
        for (int m = 0; m < pool; ++m) {
          const auto found = cache.find("player-" + std::to_string(m));
          ASSERT_TRUE(!found || *found == hashOf(m));
          reachable += found ? 1 : 0;
        }
        ASSERT_EQ(reachable, cache.size()) << "capacity " << capacity << ", step " << step;
        ASSERT_LE(cache.size(), capacity);
      }
    }
    EXPECT_EQ(cache.size(), capacity);  // long since full
  }
  AccountCache cache(4);
  const std::string tooLong(AccountCache::kMaxUid + 1, 'u');
  cache.remember(tooLong, hashOf(1));
  EXPECT_FALSE(cache.find(tooLong));
  EXPECT_EQ(cache.size(), 0u);
}

TEST(AccountCache, SizeZeroKeepsNothing) {
  AccountCache cache(0);
  cache.remember("u", hashOf(1));
  EXPECT_FALSE(cache.find("u"));
}

// Counts account lookups, so a test sees when the cache was bypassed.
class CountingStore final : public Store {
 public:
  StoreStatus insertAccount(const std::string& uid, const Bytes& hash, std::int64_t) override {
    accounts[uid] = hash;
    return {};
  }
  StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* hash) override {
    ++lookups;
    const auto it = accounts.find(uid);
    *hash = it == accounts.end() ? std::nullopt : std::optional<Bytes>(it->second);
    return {};
  }
  StoreStatus findUidByTokenHash(const Bytes& hash, std::optional<std::string>* uid) override {
    *uid = std::nullopt;
    for (const auto& [u, h] : accounts) {
      if (h == hash) {
        *uid = u;
      }
    }
    return {};
  }
  StoreStatus readRecord(const std::string&, std::optional<std::string>* json) override {
    *json = std::nullopt;
    return {};
  }
  StoreStatus writeRecord(const std::string&, const std::string&, std::int64_t) override { return {}; }
  void close() override {}
  const char* backendName() const override { return "counting"; }

  std::map<std::string, Bytes> accounts;
  int lookups = 0;
};

TEST(AccountCache, AccountsBeyondTheCacheAreVerifiedAgainstTheStore) {
  CountingStore store;
  Accounts accounts(store, 2);
  std::vector<SignUp> players;
  for (int n = 0; n < 4; ++n) {
    players.push_back(accounts.createAnonymous(0));
    ASSERT_TRUE(players.back().ok);
  }
  // This store answers inline, so the answer is in before authorizeAsync returns.
  const auto authorize = [&](const std::string& token, const std::string& uid) {
    std::optional<Access> answer;
    accounts.authorizeAsync(token, uid, [&](Access access, const std::string&) { answer = access; });
    return answer;
  };
  // The two newest are cached: no lookup. The two oldest were dropped: one lookup each, and
  // they are still granted.
  EXPECT_EQ(authorize(players[3].token, players[3].uid), Access::granted);
  EXPECT_EQ(store.lookups, 0);
  EXPECT_EQ(authorize(players[0].token, players[0].uid), Access::granted);
  EXPECT_EQ(store.lookups, 1);
  // A wrong token is refused whether or not its uid is cached.
  EXPECT_EQ(authorize(players[1].token, players[0].uid), Access::forbidden);
  EXPECT_EQ(authorize(players[1].token, players[3].uid), Access::forbidden);
  const std::string madeUp(43, 'A');
  EXPECT_EQ(authorize(madeUp, players[0].uid), Access::unauthorized);
}

}  // namespace
}  // namespace cloud
