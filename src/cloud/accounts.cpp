#include "cloud/accounts.h"

namespace cloud {

namespace {
// A 256-bit token in base64url without padding.
constexpr std::size_t kTokenLength = 43;
}  // namespace

Accounts::Accounts(Store& store, std::size_t cacheEntries) : store_(store), cache_(cacheEntries) {}

// The 64 limit equals AccountCache::kMaxUid, so every uid accepted here also fits in the cache.
bool Accounts::isValidUid(std::string_view uid) {
  return uid.size() <= 64 && isBase64Url(uid);
}

SignUp Accounts::createAnonymous(std::int64_t now) {
  SignUp result;
  // 128 random bits do not collide in practice; the retry is there so that a collision would
  // cost a second try rather than someone else's account.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string uid = base64Url(randomBytes(kUidBytes));
    std::string token = base64Url(randomBytes(kTokenBytes));
    const Bytes hash = sha256(token);
    const StoreStatus status = store_.insertAccount(uid, hash, now);
    if (status.ok()) {
      // Cached only after the insert succeeded, so the cache never holds an account the store
      // refused.
      cache_.remember(uid, hash);
      result.ok = true;
      result.uid = std::move(uid);
      result.token = std::move(token);
      return result;
    }
    // Only a failed store ends the loop; any other refusal counts as a taken uid, and the next
    // round draws both a new uid and a new token.
    if (status.code == StoreCode::failed) {
      result.storeError = status.message;
      return result;
    }
  }
  result.storeError = "could not find a free uid";
  return result;
}

void Accounts::authorizeAsync(std::string_view token, std::string_view uid, AccessDone done) {
  if (token.size() != kTokenLength || !isBase64Url(token)) {
    done(Access::unauthorized, {});
    return;
  }
  Bytes hash = sha256(token);
  if (uid.empty() || !isValidUid(uid)) {
    identifyAsync(hash, std::move(done));
    return;
  }
  if (const std::optional<Bytes> stored = cache_.find(uid)) {
    if (constantTimeEqual(*stored, hash)) {
      done(Access::granted, {});
    } else {
      identifyAsync(hash, std::move(done));
    }
    return;
  }
  // Accounts never change, so one that checked out is remembered and its next request needs no
  // lookup.
  std::string key(uid);
  store_.findAccountAsync(key, [this, key, hash, done = std::move(done)](const StoreStatus& status,
                                                                         const std::optional<Bytes>& stored) {
    if (!status.ok()) {
      done(Access::unavailable, status.message);
    } else if (stored && constantTimeEqual(*stored, hash)) {
      cache_.remember(key, *stored);
      done(Access::granted, {});
    } else {
      identifyAsync(hash, done);
    }
  });
}

// Tells a real token (403) from a made-up one (401). The lookup is by the hash, which tells an
// attacker nothing about any real token.
void Accounts::identifyAsync(const Bytes& hash, AccessDone done) {
  store_.findUidByTokenHashAsync(
      hash, [done = std::move(done)](const StoreStatus& status, const std::optional<std::string>& owner) {
        if (!status.ok()) {
          done(Access::unavailable, status.message);
        } else {
          done(owner ? Access::forbidden : Access::unauthorized, {});
        }
      });
}

}  // namespace cloud
