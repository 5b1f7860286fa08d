#pragma once
// Anonymous accounts: who may touch which record.
//
// An account is a random uid and a random 256-bit bearer token. Only the token's SHA-256 is
// stored, so a copy of the database does not let anyone act as a player. A token may read and
// write users/{its own uid} and nothing else.
//
// Accounts never change once made, so the uid -> token hash pairs that checked out are kept in
// memory (AccountCache, bounded); that is safe with several instances on one database too. A uid
// the cache does not hold is looked up in the store, so a full cache costs a lookup, never a
// wrong answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cloud/account_cache.h"
#include "cloud/store.h"

namespace cloud {

enum class Access {
  granted,
  unauthorized,  // no token, or a token that belongs to no account
  forbidden,     // a real token, but not for this uid (or no uid at all)
  unavailable,   // the store failed; `storeError` says why
};

struct SignUp {
  bool ok = false;
  std::string uid;
  std::string token;       // given to the client once; never stored, never logged
  std::string storeError;  // when !ok
};

class Accounts {
 public:
  static constexpr std::size_t kUidBytes = 16;    // 128 bits: 22 base64url characters
  static constexpr std::size_t kTokenBytes = 32;  // 256 bits: 43 base64url characters

  // The account cache's default size: every player of a large game (about 130 MB when full).
  static constexpr std::size_t kDefaultCacheEntries = 1000000;

  explicit Accounts(Store& store, std::size_t cacheEntries = kDefaultCacheEntries);

  // Makes a new account, durable before this returns.
  SignUp createAnonymous(std::int64_t now);

  // May the holder of `token` act on the account `uid`? An empty `uid` means the request names
  // no account (a path outside users/{uid}); a real token then gets `forbidden`. Never waits: a
  // malformed token or a cached account answers before this returns; otherwise the store's
  // asynchronous lookups do, calling `done` from its thread (or at once, when they complete
  // inline). `storeError` is set only with `unavailable`.
  using AccessDone = std::function<void(Access, const std::string& storeError)>;
  void authorizeAsync(std::string_view token, std::string_view uid, AccessDone done);

  // Uids this service hands out and accepts in paths: base64url, 1 to 64 characters.
  static bool isValidUid(std::string_view uid);

 private:
  // Not this uid's token: a real token (forbidden) or a made-up one (unauthorized).
  void identifyAsync(const Bytes& hash, AccessDone done);

  Store& store_;
  AccountCache cache_;
};

}  // namespace cloud
