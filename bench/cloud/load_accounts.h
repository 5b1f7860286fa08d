#pragma once
// The load generator's players: every account it made, the token it holds for each, and which
// version of that account's record the service last acknowledged, so that every read can be
// checked against the one body it must return.
//
// Bodies are never kept: version V of account A is regenerated on demand from (run salt, A, V)
// as a JSON object whose padding is random base64url text. That text does not compress (six
// random bits in every byte, no repeats for an LZ coder to find), so the database stores and
// syncs every byte a client sent.
//
// Threads: claim() hands an account to one request at a time, so a read never overlaps a write
// of the same account and "the last acknowledged write" is exact. Everything else about an
// account is touched only by the request that holds it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cloud {
class Store;
}

namespace cloud::load {

class AccountBook {
 public:
  // `count` accounts with fresh random tokens; `recordBytes` is the size of every body.
  AccountBook(std::size_t count, std::size_t recordBytes);

  std::size_t size() const { return count_; }
  std::size_t recordBytes() const { return recordBytes_; }

  // Account i's uid: "s" and i in 21 digits, 22 base64url characters like the service's own.
  static std::string uidOf(std::size_t index);
  std::string tokenOf(std::size_t index) const;
  std::string bodyOf(std::size_t index, std::uint32_t version) const;

  // Marks account i as in use; false when another request holds it.
  bool claim(std::size_t index) { return !busy_[index].exchange(true, std::memory_order_acquire); }
  void release(std::size_t index) { busy_[index].store(false, std::memory_order_release); }

  // A write of `version` is about to be sent (the account is claimed).
  std::uint32_t nextVersion(std::size_t index) { return state_[index].acked + 1 + state_[index].unsure; }
  void acknowledged(std::size_t index, std::uint32_t version) { state_[index] = {version, 0}; }
  // The write got no clean answer: the service may or may not have applied it.
  void unsure(std::size_t index, std::uint32_t version) {
    state_[index].unsure = static_cast<std::uint16_t>(version - state_[index].acked);
  }

  // Is `body` what account i must hold now? Settles an unsure write when it shows up.
  bool check(std::size_t index, std::string_view body);

 private:
  struct State {
    std::uint32_t acked = 0;   // the version the service last acknowledged (0: the seeded one)
    std::uint16_t unsure = 0;  // versions acked+1 .. acked+unsure were sent without a clean answer
  };

  std::size_t count_;
  std::size_t recordBytes_;
  std::uint64_t salt_;
  std::unique_ptr<std::array<char, 43>[]> tokens_;
  std::unique_ptr<State[]> state_;
  std::unique_ptr<std::atomic<bool>[]> busy_;
};

// The fast seeding path: writes every account and its version-0 record straight into the store
// through the Store interface (the same rows a sign-up and a first PUT make), from `threads`
// threads so that group commit batches them. False and a reason when the store fails.
bool seedAccounts(Store& store, const AccountBook& book, int threads, std::string* error);

}  // namespace cloud::load
