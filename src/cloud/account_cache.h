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
// Lookups go through an open-addressed table of slot numbers, each beside a fragment of its
// uid's hash, and the uid sits inside its slot: with a million players a hit touches about two
// places in memory rather than the four or five of a node-based map, and those touches are what
// a hit costs once the cache is far larger than the processor's caches.
//
// Threads: any thread may call find() and remember() at any time.
//
// Memory: about 130 bytes an entry, so a million entries take ≈130 MB.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "cloud/crypto.h"

namespace cloud {

class AccountCache {
 public:
  // The longest uid kept; a longer one is simply never cached (the service's are 22 characters).
  static constexpr std::size_t kMaxUid = 64;

  // 0 entries: nothing is cached, every request asks the store.
  explicit AccountCache(std::size_t capacity)
      : capacity_(std::min<std::size_t>(capacity, std::numeric_limits<std::uint32_t>::max() - 1)) {}

  std::optional<Bytes> find(std::string_view uid) const {
    const std::uint64_t h = hashOf(uid);
    std::shared_lock lock(mutex_);
    const std::size_t at = position(uid, h);
    if (at == kNone) {
      return std::nullopt;
    }
    const Slot& slot = slots_[slotOf(table_[at])];
    slot.used.store(true, std::memory_order_relaxed);
    return Bytes(slot.hash.begin(), slot.hash.end());
  }

  // Keeps `uid` -> `hash` (a 32-byte SHA-256), evicting an entry not used lately when full.
  void remember(std::string_view uid, const Bytes& hash) {
    if (capacity_ == 0 || hash.size() != 32 || uid.size() > kMaxUid) {
      return;
    }
    const std::uint64_t h = hashOf(uid);
    std::unique_lock lock(mutex_);
    if (position(uid, h) != kNone) {
      return;
    }
    std::size_t at = 0;
    if (slots_.size() < capacity_) {
      at = slots_.size();
      slots_.emplace_back();
      if (2 * slots_.size() > table_.size()) {
        grow();
      }
    } else {
      while (slots_[hand_].used.exchange(false, std::memory_order_relaxed)) {
        hand_ = (hand_ + 1) % slots_.size();
      }
      at = hand_;
      hand_ = (hand_ + 1) % slots_.size();
      erase(at);
    }
    Slot& slot = slots_[at];
    std::copy(uid.begin(), uid.end(), slot.uid.begin());
    slot.uidLength = static_cast<std::uint8_t>(uid.size());
    slot.keyHash = h;
    std::copy(hash.begin(), hash.end(), slot.hash.begin());
    // A new entry starts unused: it survives one sweep of the hand only if it is asked for.
    slot.used.store(false, std::memory_order_relaxed);
    insert(at);
  }

  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return count_;
  }

 private:
  struct Slot {
    std::array<char, kMaxUid> uid{};
    std::uint8_t uidLength = 0;
    mutable std::atomic<bool> used{false};
    std::uint64_t keyHash = 0;
    std::array<std::uint8_t, 32> hash{};

    std::string_view key() const { return {uid.data(), uidLength}; }
  };

  // A table entry: the upper half of the uid's hash, then the slot number plus one (0: empty).
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static std::uint64_t hashOf(std::string_view uid) { return std::hash<std::string_view>{}(uid); }
  static std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  static std::size_t slotOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) - 1; }
  static std::uint64_t entryFor(std::size_t slot, std::uint64_t h) {
    return (std::uint64_t{tagOf(h)} << 32) | (slot + 1);
  }
  std::size_t home(std::uint64_t h) const { return h & (table_.size() - 1); }

  // Where `uid` sits in the table, or kNone.
  std::size_t position(std::string_view uid, std::uint64_t h) const {
    if (table_.empty()) {
      return kNone;
    }
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
      const std::uint64_t entry = table_[i];
      if (entry == 0) {
        return kNone;
      }
      if (entry >> 32 == tagOf(h) && slots_[slotOf(entry)].key() == uid) {
        return i;
      }
    }
  }

  void insert(std::size_t slot) {
    const std::uint64_t h = slots_[slot].keyHash;
    const std::size_t mask = table_.size() - 1;
    std::size_t i = home(h);
    while (table_[i] != 0) {
      i = (i + 1) & mask;
    }
    table_[i] = entryFor(slot, h);
    ++count_;
  }

  // Removes `slot`'s entry, moving later entries of its run back so that no lookup stops short.
  void erase(std::size_t slot) {
    const std::size_t mask = table_.size() - 1;
    std::size_t hole = home(slots_[slot].keyHash);
    while (slotOf(table_[hole]) != slot) {
      hole = (hole + 1) & mask;
    }
    for (std::size_t next = (hole + 1) & mask; table_[next] != 0; next = (next + 1) & mask) {
      // The entry at `next` may fill the hole unless its home lies after the hole, up to `next`.
      const std::size_t want = home(slots_[slotOf(table_[next])].keyHash);
      const bool homeBetween = hole < next ? (hole < want && want <= next) : (hole < want || want <= next);
      if (!homeBetween) {
        table_[hole] = table_[next];
        hole = next;
      }
    }
    table_[hole] = 0;
    --count_;
  }

  // Doubles the table (kept at most half full) and places every entry afresh.
  void grow() {
    std::vector<std::uint64_t> old(std::max<std::size_t>(64, table_.size() * 2), 0);
    old.swap(table_);
    count_ = 0;
    for (const std::uint64_t entry : old) {
      if (entry != 0) {
        insert(slotOf(entry));
      }
    }
  }

  std::size_t capacity_;
  mutable std::shared_mutex mutex_;
  std::deque<Slot> slots_;  // a slot never moves
  std::vector<std::uint64_t> table_;
  std::size_t count_ = 0;  // entries in table_
  std::size_t hand_ = 0;   // the next slot the clock looks at when full
};

}  // namespace cloud
