#pragma once
// The accounts that checked out recently: uid -> token hash, bounded by a number of entries.
//
// Eviction is CLOCK (second chance), an approximation of least-recently-used: every entry has a
// "used" bit that a hit sets; when the cache is full, a hand sweeps the entries, clearing set
// bits and evicting the first entry whose bit was already clear. So a full cache keeps serving
// its working set and drops the accounts no one asked for lately, one at a time, instead of
// starting over empty. A hit takes only a shared lock (the bit is atomic), so concurrent hits
// do not queue behind each other; an insertion takes the exclusive lock.
//
// Threads: any thread may call find() and remember() at any time.
//
// Memory: about 160 bytes an entry (a 22-character uid), so a million entries take ≈160 MB.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cloud/crypto.h"

namespace cloud {

class AccountCache {
 public:
  // 0 entries: nothing is cached, every request asks the store.
  explicit AccountCache(std::size_t capacity) : capacity_(capacity) {}

  std::optional<Bytes> find(std::string_view uid) const {
    std::shared_lock lock(mutex_);
    const auto it = index_.find(uid);
    if (it == index_.end()) {
      return std::nullopt;
    }
    const Slot& slot = slots_[it->second];
    slot.used.store(true, std::memory_order_relaxed);
    return Bytes(slot.hash.begin(), slot.hash.end());
  }

  // Keeps `uid` -> `hash` (a 32-byte SHA-256), evicting an entry not used lately when full.
  void remember(std::string_view uid, const Bytes& hash) {
    if (capacity_ == 0 || hash.size() != 32) {
      return;
    }
    std::unique_lock lock(mutex_);
    if (index_.count(uid) != 0) {
      return;
    }
    std::size_t at = 0;
    if (slots_.size() < capacity_) {
      at = slots_.size();
      slots_.emplace_back();
    } else {
      while (slots_[hand_].used.exchange(false, std::memory_order_relaxed)) {
        hand_ = (hand_ + 1) % slots_.size();
      }
      at = hand_;
      hand_ = (hand_ + 1) % slots_.size();
      index_.erase(slots_[at].uid);
    }
    Slot& slot = slots_[at];
    slot.uid.assign(uid);
    std::copy(hash.begin(), hash.end(), slot.hash.begin());
    // A new entry starts unused: it survives one sweep of the hand only if it is asked for.
    slot.used.store(false, std::memory_order_relaxed);
    index_.emplace(std::string_view(slot.uid), at);
  }

  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return index_.size();
  }

 private:
  struct Slot {
    std::string uid;  // index_'s keys view this text; a slot never moves (deque)
    std::array<std::uint8_t, 32> hash{};
    mutable std::atomic<bool> used{false};
  };

  std::size_t capacity_;
  mutable std::shared_mutex mutex_;
  std::deque<Slot> slots_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::size_t hand_ = 0;  // the next slot the clock looks at when full
};

}  // namespace cloud
