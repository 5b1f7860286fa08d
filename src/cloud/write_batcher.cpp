#include "cloud/write_batcher.h"

#include <vector>

namespace cloud {

WriteBatcher::WriteBatcher(Apply apply, std::size_t maxBatch)
    : apply_(std::move(apply)), maxBatch_(maxBatch == 0 ? 1 : maxBatch) {
  writer_ = std::thread([this] { run(); });
}

WriteBatcher::~WriteBatcher() {
  close();
}

StoreStatus WriteBatcher::submit(WriteOp& op) {
  Pending pending;
  pending.op = &op;
  std::unique_lock lock(mutex_);
  if (closing_) {
    return StoreStatus::failure("the store is closed");
  }
  queue_.push_back(&pending);
  work_.notify_one();
  pending.wake.wait(lock, [&] { return pending.done; });
  return op.result;
}

void WriteBatcher::close() {
  std::lock_guard closeLock(closeMutex_);
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_one();
  if (writer_.joinable()) {
    writer_.join();
  }
}

void WriteBatcher::run() {
  std::vector<Pending*> batch;
  std::vector<WriteOp*> ops;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;  // closing, and everything handed in before has been applied
      }
      while (!queue_.empty() && batch.size() < maxBatch_) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
    }
    ops.clear();
    for (Pending* p : batch) {
      ops.push_back(p->op);
    }
    apply_(ops);
    {
      std::lock_guard lock(mutex_);
      for (Pending* p : batch) {
        p->done = true;
        p->wake.notify_one();
      }
    }
    batch.clear();
  }
}

}  // namespace cloud
