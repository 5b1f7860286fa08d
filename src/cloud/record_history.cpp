/*
 * Moves writes from the callers' threads to a single worker in two steps: noteWrite() merges them
 * by path into pending_, then run() swaps the whole map out and storeBatch() decides which become
 * snapshots. newest_ links the two, since what the worker learns there lets noteWrite() drop later
 * writes early. The counters noted_ and done_ tell flush() how far the worker has come. mutex_
 * guards this shared state and is released around store calls, so a slow store does not hold up
 * noteWrite().
 */
#include "cloud/record_history.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <vector>

namespace cloud {

RecordHistory::RecordHistory(Store& store, Options options) : store_(store), options_(std::move(options)) {
  // Started in the body, once the members run() uses are initialised.
  worker_ = std::thread([this] { run(); });
}

RecordHistory::~RecordHistory() {
  stop();
}

std::int64_t RecordHistory::now() const {
  if (options_.clock) {
    return options_.clock();
  }
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void RecordHistory::noteWrite(const std::string& path, const std::string& json, std::int64_t written) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    return;
  }
  // With an interval of 3600 and a newest snapshot at 1000, a write at 4599 is dropped and one at
  // 4600 is queued. An unknown path is queued too, and storeBatch() asks the store.
  if (const auto known = newest_.find(path);
      known != newest_.end() && written - known->second < options_.intervalSeconds) {
    return;
  }
  Pending& slot = pending_[path];
  // Writes may be noted out of order: an older one leaves the slot alone, and on equal seconds the
  // later call wins.
  if (written >= slot.written) {
    slot.json = json;
    slot.written = written;
  }
  ++noted_;
  wake_.notify_one();
}

void RecordHistory::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = noted_;
  // The target is fixed on entry, so writes noted during the wait do not prolong it.
  settled_.wait(lock, [&] { return done_ >= target || finished_; });
}

void RecordHistory::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) {
    worker_.join();
  }
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  settled_.notify_all();
}

void RecordHistory::run() {
  std::int64_t nextPrune = 0;  // at start
  std::unique_lock lock(mutex_);
  while (true) {
    if (const std::int64_t t = now(); t >= nextPrune) {
      // prune() takes mutex_ itself, so calling it with the lock held would deadlock.
      lock.unlock();
      prune(t);
      lock.lock();
      nextPrune = t + options_.pruneEverySeconds;
    }
    if (pending_.empty()) {
      // Checked only when the queue is empty, so what was queued before stop() is still handled.
      if (stopping_) {
        break;
      }
      // The clock may be a test's: look again at least once a second.
      wake_.wait_for(lock, std::chrono::seconds(1));
      continue;
    }
    std::map<std::string, Pending> batch;
    batch.swap(pending_);
    // Read under the same lock as the swap, so it covers exactly the writes merged into this
    // batch.
    const std::uint64_t upTo = noted_;
    lock.unlock();
    storeBatch(batch);
    lock.lock();
    // Advances even when the store failed, so flush() does not hang on an outage.
    done_ = upTo;
    settled_.notify_all();
  }
}

void RecordHistory::storeBatch(std::map<std::string, Pending>& batch) {
  std::vector<RecordSnapshot> snapshots;
  for (auto& [path, pending] : batch) {
    std::optional<std::int64_t> newest;
    {
      std::lock_guard lock(mutex_);
      if (const auto known = newest_.find(path); known != newest_.end()) {
        newest = known->second;
      }
    }
    if (!newest) {
      if (const StoreStatus status = store_.newestSnapshotTime(path, &newest); !status.ok()) {
        if (options_.log) {
          options_.log("record history: cannot read " + path + "'s newest snapshot: " + status.message);
        }
        continue;
      }
    }
    if (newest && pending.written - *newest < options_.intervalSeconds) {
      std::lock_guard lock(mutex_);
      newest_[path] = *newest;
      continue;
    }
    snapshots.push_back(RecordSnapshot{path, pending.written, std::move(pending.json)});
  }
  if (snapshots.empty()) {
    return;
  }
  if (const StoreStatus status = store_.addSnapshots(snapshots); !status.ok()) {
    // The records are safe; these paths are tried again at their next write.
    if (options_.log) {
      options_.log("record history: cannot keep " + std::to_string(snapshots.size()) +
                   " snapshot(s): " + status.message);
    }
    return;
  }
  std::lock_guard lock(mutex_);
  // Reached only after a successful store, so a failed path is not held back for an interval.
  for (const RecordSnapshot& s : snapshots) {
    std::int64_t& newest = newest_[s.path];
    newest = std::max(newest, s.taken);
  }
}

void RecordHistory::prune(std::int64_t now) {
  std::int64_t removed = 0;
  if (const StoreStatus status = store_.pruneSnapshots(now - options_.keepSeconds, &removed); !status.ok()) {
    if (options_.log) {
      options_.log("record history: cannot prune: " + status.message);
    }
  }
  std::lock_guard lock(mutex_);
  for (auto it = newest_.begin(); it != newest_.end();) {
    it = now - it->second >= options_.intervalSeconds ? newest_.erase(it) : std::next(it);
  }
}

}  // namespace cloud
