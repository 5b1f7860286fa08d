// The account cache: bounded, drops what was not used lately rather than starting over, and a
// uid it dropped is still checked against the store.

#include "cloud/account_cache.h"

#include <gtest/gtest.h>

#include <map>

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
  std::string error;
  // The two newest are cached: no lookup. The two oldest were dropped: one lookup each, and
  // they are still granted.
  EXPECT_EQ(accounts.authorize(players[3].token, players[3].uid, &error), Access::granted);
  EXPECT_EQ(store.lookups, 0);
  EXPECT_EQ(accounts.authorize(players[0].token, players[0].uid, &error), Access::granted);
  EXPECT_EQ(store.lookups, 1);
  // A wrong token is refused whether or not its uid is cached.
  EXPECT_EQ(accounts.authorize(players[1].token, players[0].uid, &error), Access::forbidden);
  EXPECT_EQ(accounts.authorize(players[1].token, players[3].uid, &error), Access::forbidden);
  const std::string madeUp(43, 'A');
  EXPECT_EQ(accounts.authorize(madeUp, players[0].uid, &error), Access::unauthorized);
}

}  // namespace
}  // namespace cloud
