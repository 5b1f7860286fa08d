#pragma once
// The records' history: a bounded trail of each player's record, kept from the saves the game
// already makes, for the support desk (putting a damaged or lost record back to a moment) and
// for the studio's report on what real players did.
//
// After a write has been acknowledged, its value is kept as a snapshot when the path's newest
// snapshot is `interval` old or older (or it has none): at most one an hour per player, each a
// copy of a value that was written, at the second it was written. Snapshots older than `keep`
// are pruned at start and then every hour.
//
// The snapshot follows the write rather than riding its transaction: noteWrite() only puts the
// value in a queue (or drops it at once when the path's last snapshot is recent), and a thread of
// its own stores the queued ones, in one transaction a batch. A record write's latency is that of
// the write alone; a snapshot queued when the process is killed is lost (the record itself is
// not), and the next write after the hour takes one again. When several writes of one path wait
// in the queue, the newest is kept.
//
// Which paths had a snapshot lately is kept in memory (a path's newest snapshot time, read from
// the store once when first written to after a start). Entries older than the interval are
// dropped at every hourly pass: a path written to again after that is snapshotted anyway, so the
// map holds about the players of the last hour.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "cloud/store.h"

namespace cloud {

class RecordHistory {
 public:
  struct Options {
    std::int64_t keepSeconds = std::int64_t{30} * 86400;  // --history-days
    std::int64_t intervalSeconds = 3600;                  // at most one snapshot a path in this long
    std::int64_t pruneEverySeconds = 3600;
    // Unix seconds now; the system clock when unset.
    std::function<std::int64_t()> clock;
    // One line for the operator when a snapshot or a prune fails.
    std::function<void(const std::string&)> log;
  };

  RecordHistory(Store& store, Options options);
  ~RecordHistory();  // stop()
  RecordHistory(const RecordHistory&) = delete;
  RecordHistory& operator=(const RecordHistory&) = delete;

  // `json` was durably written at `path` at `written` (Unix seconds). Never waits on the store.
  void noteWrite(const std::string& path, const std::string& json, std::int64_t written);

  // Waits until every write noted before it has been decided on and its snapshot stored.
  void flush();
  // Stores what is queued, then ends the thread. Writes noted later are ignored. Idempotent.
  void stop();

 private:
  struct Pending {
    std::string json;
    std::int64_t written = 0;
  };

  void run();
  void storeBatch(std::map<std::string, Pending>& batch);
  void prune(std::int64_t now);
  std::int64_t now() const;

  Store& store_;
  Options options_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::map<std::string, Pending> pending_;                // under mutex_
  std::unordered_map<std::string, std::int64_t> newest_;  // path -> newest snapshot time, under mutex_
  std::uint64_t noted_ = 0;                               // writes queued, under mutex_
  std::uint64_t done_ = 0;                                // of those, decided and stored, under mutex_
  bool stopping_ = false;                                 // under mutex_
  bool finished_ = false;                                 // the thread has ended, under mutex_
  std::thread worker_;
};

}  // namespace cloud
