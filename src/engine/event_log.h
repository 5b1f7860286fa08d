#pragma once
// An append-only record that several readers consume independently: each reader keeps its own
// cursor (the sequence number of the next entry it wants), so the front end playing sounds and the
// driver listing them never steal entries from each other. Only the newest `capacity` entries are
// kept; a reader that fell further behind skips the lost ones (and can see how many it missed).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace engine {

template <class T>
class EventLog {
 public:
  explicit EventLog(std::size_t capacity = 4096) : capacity_(capacity == 0 ? 1 : capacity) {}

  void append(T entry) {
    entries_.push_back(std::move(entry));
    ++next_;
    if (entries_.size() > capacity_) {
      entries_.pop_front();
    }
  }

  // Sequence number the next appended entry will get; a new reader starts here to see only the
  // future, or at 0 to see everything still kept.
  std::uint64_t end() const { return next_; }
  std::uint64_t begin() const { return next_ - entries_.size(); }

  // Entries from `cursor` on, and moves the cursor past them. Returns how many were lost because
  // the reader fell behind the capacity in `missed` (if given).
  std::vector<T> readSince(std::uint64_t& cursor, std::uint64_t* missed = nullptr) const {
    std::vector<T> out;
    const std::uint64_t first = begin();
    if (missed) {
      *missed = cursor < first ? first - cursor : 0;
    }
    if (cursor < first) {
      cursor = first;
    }
    for (std::uint64_t i = cursor; i < next_; ++i) {
      out.push_back(entries_[static_cast<std::size_t>(i - first)]);
    }
    cursor = next_;
    return out;
  }

  // The default reader's entries since its last drain (one built-in cursor for the common case of
  // a single consumer, such as the automation driver).
  std::vector<T> drain() { return readSince(drainCursor_); }

  std::size_t size() const { return entries_.size(); }
  const std::deque<T>& entries() const { return entries_; }

 private:
  std::size_t capacity_;
  std::deque<T> entries_;
  std::uint64_t next_ = 0;
  std::uint64_t drainCursor_ = 0;
};

}  // namespace engine
