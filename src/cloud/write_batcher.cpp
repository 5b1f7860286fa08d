#include "cloud/write_batcher.h"

#include <algorithm>
#include <vector>

namespace cloud {

WriteBatcher::WriteBatcher(Apply apply, std::size_t maxBatch, int writers)
    : apply_(std::move(apply)), maxBatch_(maxBatch == 0 ? 1 : maxBatch) {
  for (int w = 0; w < std::max(1, writers); ++w) {
    writers_.emplace_back([this, w] { run(w); });
  }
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
  work_.notify_all();
  for (std::thread& writer : writers_) {
    if (writer.joinable()) {
      writer.join();
    }
  }
}

void WriteBatcher::run(int writer) {
  std::vector<Pending*> batch;
  std::vector<WriteOp*> ops;
  for (;;) {
    bool more = false;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // This writer's share of what waits: the free writers split it, so that a burst becomes
      // several commits in flight rather than one large one while the others sit idle.
      const std::size_t share =
          (queue_.size() + static_cast<std::size_t>(idle_) - 1) / static_cast<std::size_t>(idle_);
      --idle_;
      if (queue_.empty()) {
        return;  // closing, and everything handed in before has been applied
      }
      const std::size_t take = std::min(maxBatch_, std::max<std::size_t>(1, share));
      while (!queue_.empty() && batch.size() < take) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
      more = !queue_.empty();
    }
    ops.clear();
    for (Pending* p : batch) {
      ops.push_back(p->op);
    }
    if (more) {
      work_.notify_one();  // more is waiting than this writer took: wake another
    }
    apply_(writer, ops);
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
