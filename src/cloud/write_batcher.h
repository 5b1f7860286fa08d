#pragma once
// Group commit: many request threads hand their writes to writer threads, each of which applies
// what is waiting as one transaction and wakes each request once that transaction is durable.
// One sync then pays for a whole batch, so durable writes scale with concurrency instead of being
// capped at one sync per request. There is no artificial delay: while one batch syncs, the next
// one gathers by itself.
//
// With several writers (a database that takes concurrent transactions), the writers that are
// free share what waits between them, so that several commits are in flight at once and the
// database groups their flushes too; a writer still never waits for a batch to fill.
//
// Threads: submit() and close() from any thread; the apply function runs on the writer threads,
// each with its own index, never two batches on one index at once.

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

struct WriteOp {
  enum class Kind { account, record };
  Kind kind = Kind::record;
  const std::string* key = nullptr;   // the uid (account) or the record path; owned by the caller
  const std::string* json = nullptr;  // record only
  const Bytes* tokenHash = nullptr;   // account only
  std::int64_t time = 0;              // created / updated
  StoreStatus result;                 // set by the apply function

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

  WriteBatcher(Apply apply, std::size_t maxBatch, int writers = 1);
  ~WriteBatcher();  // close()

  WriteBatcher(const WriteBatcher&) = delete;
  WriteBatcher& operator=(const WriteBatcher&) = delete;

  // Queues `op` and blocks until the writer has applied it; returns op.result.
  StoreStatus submit(WriteOp& op);

  // Applies what is queued, stops the writer thread and fails later submits. Idempotent.
  void close();

 private:
  struct Pending {
    WriteOp* op = nullptr;
    bool done = false;
    std::condition_variable wake;
  };

  void run(int writer);

  Apply apply_;
  std::size_t maxBatch_;
  int idle_ = 0;           // writers waiting for work
  std::mutex closeMutex_;  // serialises close() callers around the join
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Pending*> queue_;
  bool closing_ = false;
  std::vector<std::thread> writers_;
};

}  // namespace cloud
