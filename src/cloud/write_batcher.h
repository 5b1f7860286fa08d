#pragma once
// Group commit: many requests hand their writes to writer threads, each of which applies what is
// waiting as one transaction and completes each request once that transaction is durable. One
// sync then pays for a whole batch, so durable writes scale with concurrency instead of being
// capped at one sync per request. There is no artificial delay: while one batch syncs, the next
// one gathers by itself.
//
// With several writers (a database that takes concurrent transactions), the writers that are
// free share what waits between them, so that several commits are in flight at once and the
// database groups their flushes too; a writer still never waits for a batch to fill.
//
// The queue and its threads (BatchQueue) serve any kind of operation: the PostgreSQL store also
// gathers its reads this way, one round trip for every read that waits.
//
// Threads: post(), submit() and close() from any thread, a completion included; the apply
// function runs on the lane threads, each with its own index, never two batches on one index at
// once; an op's `done` runs on the lane thread that applied it. The queue is destroyed from a
// thread of its owner's, never from one of its own completions.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cloud/store.h"

namespace cloud {

// A queue of operations served by `lanes` threads. A free lane takes a batch of what waits (at
// most `maxBatch`), applies it, then runs every op's `done` (a member `std::function<void()>`).
//
// How the lanes share the work depends on `spread`. With 1, every op wakes a free lane and the
// free lanes split what waits, so that as many batches as possible are in flight (commits, whose
// cost is a flush the database shares between them). With more, a lane takes everything that
// waits, and a further lane is woken only once `spread` ops wait for each lane already busy: a
// trickle is still answered at once, but under load the work gathers into fewer, larger batches
// instead of waking a thread (and a database round trip) per op (reads, whose cost is per
// statement and per round trip).
template <class Op>
class BatchQueue {
 public:
  // Applies a batch and sets every op's result. Runs on lane thread `lane` (0 .. lanes-1) only.
  using Apply = std::function<void(int lane, std::span<Op* const> batch)>;

  BatchQueue(Apply apply, std::size_t maxBatch, int lanes, std::size_t spread = 1)
      : apply_(std::move(apply)),
        maxBatch_(maxBatch == 0 ? 1 : maxBatch),
        lanes_(std::max(1, lanes)),
        spread_(std::max<std::size_t>(1, spread)) {
    for (int lane = 0; lane < lanes_; ++lane) {
      threads_.emplace_back([this, lane] { run(lane); });
    }
  }
  ~BatchQueue() { close(); }

  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // Queues `op`, whose `done` runs once it has been applied. False, with nothing queued and
  // `done` not run, once the queue is closing.
  bool post(Op* op) {
    {
      std::lock_guard lock(mutex_);
      if (closing_) {
        return false;
      }
      queue_.push_back(op);
      if (!wakeOne()) {
        return true;  // a lane busy now (or already woken) takes it when it comes back
      }
    }
    work_.notify_one();
    return true;
  }

  // Refuses later posts, applies what is queued and stops the lanes. From any other thread it
  // returns once the lanes have ended. From a completion (on a lane, which cannot wait for
  // itself, nor for a lane that may be waiting for it) it returns at once: the lanes apply what
  // is queued as soon as their completions return, then end, and the destructor joins them.
  // Idempotent.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    if (currentQueue() == this) {
      return;
    }
    std::lock_guard closeLock(closeMutex_);
    for (std::thread& thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }

 private:
  // The queue whose lane the calling thread is, if any.
  static const BatchQueue*& currentQueue() {
    static thread_local const BatchQueue* queue = nullptr;
    return queue;
  }

  void run(int lane) {
    currentQueue() = this;
    std::vector<Op*> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        if (closing_) {
          return;  // everything handed in before has been applied
        }
        ++idle_;
        work_.wait(lock, [&] { return closing_ || wakeups_ > 0; });
        --idle_;
        if (wakeups_ > 0) {
          --wakeups_;
        }
        continue;
      }
      // With a spread of 1, this lane's share of what waits: it and the lanes woken beside it
      // split it, so that a burst becomes several batches in flight rather than one large one
      // while the others sit idle. Otherwise everything that waits, as one batch.
      const std::size_t share = spread_ > 1 ? queue_.size()
                                            : (queue_.size() + static_cast<std::size_t>(wakeups_)) /
                                                  (static_cast<std::size_t>(wakeups_) + 1);
      const std::size_t take = std::min(maxBatch_, std::max<std::size_t>(1, share));
      while (!queue_.empty() && batch.size() < take) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
      const bool more = !queue_.empty() && wakeOne();
      lock.unlock();
      if (more) {
        work_.notify_one();  // more is waiting than this lane took: wake another
      }
      apply_(lane, batch);
      for (Op* op : batch) {
        // Moved out first: a completion may free its op (and with it this function), or post
        // another op.
        std::function<void()> done = std::move(op->done);
        done();
      }
      batch.clear();
      lock.lock();
    }
  }

  // Under mutex_: whether the ops that wait now call for another lane, and if so hands one
  // waiting lane a wake-up (the caller then notifies). Each wake-up is taken by exactly one
  // lane, so the count of lanes free to wake never drifts.
  bool wakeOne() {
    const int free = idle_ - wakeups_;  // waiting lanes no one has woken yet
    if (free <= 0) {
      return false;
    }
    const auto busy = static_cast<std::size_t>(lanes_ - free);
    if (spread_ > 1 && busy > 0 && queue_.size() < spread_ * busy) {
      return false;
    }
    ++wakeups_;
    return true;
  }

  Apply apply_;
  std::size_t maxBatch_;
  int lanes_;
  std::size_t spread_;
  int idle_ = 0;           // lanes waiting for a wake-up
  int wakeups_ = 0;        // wake-ups handed out and not yet taken by a lane
  std::mutex closeMutex_;  // serialises close() callers around the join
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Op*> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// The blocking form of a call that answers through a completion: sets `done` to wake this thread,
// runs `post`, and waits until `done` has run. False at once, without waiting, when `post` refused
// the operation (and so will never run `done`).
bool postAndWait(std::function<void()>& done, const std::function<bool()>& post);

struct WriteOp {
  enum class Kind { account, record };
  Kind kind = Kind::record;
  const std::string* key = nullptr;   // the uid (account) or the record path; owned by the caller
  const std::string* json = nullptr;  // record only
  const Bytes* tokenHash = nullptr;   // account only
  std::int64_t time = 0;              // created / updated
  StoreStatus result;                 // set by the apply function
  std::function<void()> done;         // run once applied (set by the batcher's submit)
  // When the op was made: a store that holds calls to a deadline counts from here.
  std::chrono::steady_clock::time_point posted = std::chrono::steady_clock::now();

  // The arguments must outlive the op (submit blocks until it has been applied, so a caller's
  // own arguments do).
  static WriteOp account(const std::string& uid, const Bytes& tokenHash, std::int64_t created) {
    WriteOp op;
    op.kind = Kind::account;
    op.key = &uid;
    op.tokenHash = &tokenHash;
    op.time = created;
    return op;
  }
  static WriteOp record(const std::string& path, const std::string& json, std::int64_t updated) {
    WriteOp op;
    op.kind = Kind::record;
    op.key = &path;
    op.json = &json;
    op.time = updated;
    return op;
  }
};

// Settles a batch whose shared transaction failed with `status`: a write that fails on its own
// must not fail the requests that happened to share its transaction, so each is applied alone
// and only those that fail again report a failure. `applyAlone` applies a batch of one.
template <class ApplyAlone>
void settleFailedBatch(std::span<WriteOp* const> batch, const StoreStatus& status, ApplyAlone applyAlone) {
  if (batch.size() == 1) {
    batch[0]->result = status;
    return;
  }
  for (WriteOp* op : batch) {
    const StoreStatus alone = applyAlone(std::span<WriteOp* const>(&op, 1));
    if (!alone.ok()) {
      op->result = alone;
    }
  }
}

class WriteBatcher {
 public:
  // Applies a batch as one transaction (or, after a failure, in smaller pieces) and sets every
  // op's result. Runs on writer thread `writer` (0 .. writers-1) only.
  using Apply = std::function<void(int writer, std::span<WriteOp* const> batch)>;

  WriteBatcher(Apply apply, std::size_t maxBatch, int writers = 1)
      : queue_(std::move(apply), maxBatch, writers) {}

  // Queues `op` and blocks until a writer has applied it; returns op.result.
  StoreStatus submit(WriteOp& op);

  // Queues `op` without waiting: op->done runs on the writer once it is applied. False (and
  // op->done not run) once closed.
  bool post(WriteOp* op) { return queue_.post(op); }

  // Queues a record write of copies of its arguments and returns at once: `done` runs on the
  // writer once the write has been applied, or here, before returning, with a failure once
  // closed.
  void postRecord(const std::string& path, const std::string& json, std::int64_t updated,
                  const std::function<void(const StoreStatus&)>& done);

  // Applies what is queued, stops the writer threads and fails later submits; from a completion,
  // returns at once and the writers end once it has returned (BatchQueue::close). Idempotent.
  void close() { queue_.close(); }

 private:
  BatchQueue<WriteOp> queue_;
};

}  // namespace cloud
