// Group commit with several writers: every write is applied exactly once, a writer never has two
// batches at once, and under concurrent load the writers share the work.

#include "cloud/write_batcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace cloud {
namespace {

TEST(WriteBatcher, WritersShareTheQueueAndApplyEveryWriteOnce) {
  constexpr int kWriters = 4;
  constexpr int kThreads = 32;
  constexpr int kWrites = 50;
  std::array<std::atomic<bool>, kWriters> busy{};
  std::array<std::atomic<int>, kWriters> batches{};
  std::atomic<int> overlaps{0};
  std::atomic<int> applied{0};
  std::mutex seenMutex;
  std::set<std::string> seen;
  WriteBatcher batcher(
      [&](int writer, std::span<WriteOp* const> batch) {
        if (busy[static_cast<std::size_t>(writer)].exchange(true)) {
          ++overlaps;
        }
        ++batches[static_cast<std::size_t>(writer)];
        {
          std::lock_guard lock(seenMutex);
          for (WriteOp* op : batch) {
            seen.insert(*op->key);
            op->result = {};
          }
        }
        applied += static_cast<int>(batch.size());
        // A commit takes a while: the other writers must pick up what arrives meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        busy[static_cast<std::size_t>(writer)] = false;
      },
      8, kWriters);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string path = std::to_string(t) + "/" + std::to_string(i);
        const std::string json = "{}";
        WriteOp op = WriteOp::record(path, json, i);
        if (!batcher.submit(op).ok()) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  batcher.close();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(applied.load(), kThreads * kWrites);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kWrites));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_GT(batches[static_cast<std::size_t>(w)].load(), 0) << "writer " << w << " never got a batch";
  }
  const std::string path = "late";
  const std::string json = "{}";
  WriteOp late = WriteOp::record(path, json, 0);
  EXPECT_EQ(batcher.submit(late).code, StoreCode::failed) << "a closed batcher refuses";
}

// A completion may close the batcher (a store shutting down on its last write): the writer
// cannot wait for itself, nor for another writer that may be waiting for it, so close() returns
// at once; what was queued behind is still applied, later writes are refused, and the owner's
// close() (the destructor's) joins the writers.
TEST(WriteBatcher, CloseFromACompletionFinishesWhatWaitsAndRefusesTheRest) {
  for (const int writers : {1, 2}) {
    SCOPED_TRACE(std::to_string(writers) + " writer(s)");
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = false;
    std::vector<std::string> completed;
    WriteBatcher batcher(
        [&](int, std::span<WriteOp* const> batch) {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return gateOpen; });  // the first write waits for the second
          for (WriteOp* op : batch) {
            op->result = {};
          }
        },
        8, writers);
    const auto finished = [&](const std::string& name) {
      return [&, name](const StoreStatus& status) {
        if (name == "first") {
          batcher.close();
        }
        std::lock_guard lock(mutex);
        completed.push_back(name + (status.ok() ? "" : " failed"));
        changed.notify_all();
      };
    };
    batcher.postRecord("first", "{}", 0, finished("first"));
    batcher.postRecord("second", "{}", 0, finished("second"));
    {
      std::lock_guard lock(mutex);
      gateOpen = true;
    }
    changed.notify_all();
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return completed.size() == 2; }));
    }
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(completed, (std::vector<std::string>{"first", "second"}));
    const std::string path = "late";
    const std::string json = "{}";
    WriteOp late = WriteOp::record(path, json, 0);
    EXPECT_EQ(batcher.submit(late).code, StoreCode::failed) << "closed from the completion";
    batcher.close();
  }
}

// An op of the generic queue: its completion may post the next op, as a request's store calls
// chain (an account lookup, then the record read).
struct ChainOp {
  int left = 0;  // ops still to post after this one
  std::function<void()> done;
};

// Both ways of sharing the work: each op wakes a free lane (1), or lanes gather larger batches (8).
class BatchQueueSpread : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BatchQueueSpread, CompletionsMayPostMoreAndCloseFinishesWhatWaits) {
  constexpr int kChains = 16;
  constexpr int kLength = 20;
  std::atomic<int> applied{0};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::condition_variable allDone;
  BatchQueue<ChainOp> queue(
      [&](int, std::span<ChainOp* const> batch) { applied += static_cast<int>(batch.size()); }, 4, 3,
      GetParam());
  std::vector<std::unique_ptr<ChainOp>> ops;
  ops.reserve(kChains);
  for (int c = 0; c < kChains; ++c) {
    ops.push_back(std::make_unique<ChainOp>());
  }
  std::function<void(ChainOp*)> step = [&](ChainOp* op) {
    op->done = [&, op] {
      if (op->left-- > 0) {
        step(op);
        ASSERT_TRUE(queue.post(op));
        return;
      }
      std::lock_guard lock(mutex);
      ++finished;
      allDone.notify_all();
    };
  };
  for (auto& op : ops) {
    op->left = kLength - 1;
    step(op.get());
    ASSERT_TRUE(queue.post(op.get()));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(allDone.wait_for(lock, std::chrono::seconds(30), [&] { return finished == kChains; }));
  }
  EXPECT_EQ(applied.load(), kChains * kLength);

  // Posted before close: applied and completed by it. After: refused, its completion never run.
  std::atomic<int> late{0};
  ChainOp before;
  before.done = [&] { ++late; };
  ASSERT_TRUE(queue.post(&before));
  queue.close();
  EXPECT_EQ(late.load(), 1);
  ChainOp after;
  after.done = [&] { ++late; };
  EXPECT_FALSE(queue.post(&after));
  EXPECT_EQ(late.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Spreads, BatchQueueSpread, ::testing::Values(std::size_t{1}, std::size_t{8}));

}  // namespace
}  // namespace cloud
