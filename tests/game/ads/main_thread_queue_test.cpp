/*
 * Checks the queue that brings tasks from other threads to the one calling drain(). A task that
 * throws ends the drain and its exception reaches the caller, while the tasks behind it stay
 * queued for the next call. The other tests cover order across producers, tasks posted during a
 * drain and closing from inside a task.
 */
#include "game/ads/main_thread_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace game {
namespace {

TEST(MainThreadQueueTest, RunsEachProducersTasksInPostOrderOnTheDrainingThread) {
  constexpr std::size_t kProducers = 4;
  constexpr std::size_t kTasksEach = 500;
  MainThreadQueue queue;
  std::vector<std::vector<std::size_t>> seen(kProducers);
  std::vector<std::thread::id> ranOn;

  std::vector<std::thread> producers;
  producers.reserve(kProducers);
  for (std::size_t p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop changes it while the thread runs. The rest is by
    // reference, so the threads must be joined before these locals go away.
    producers.emplace_back([&, p] {
      for (std::size_t i = 0; i < kTasksEach; ++i) {
        queue.post([&, p, i] {
          seen[p].push_back(i);
          ranOn.push_back(std::this_thread::get_id());
        });
      }
    });
  }
  // Drain while the producers are still posting: order must hold across drains too.
  std::size_t ran = 0;
  // Ends after 4 x 500 = 2000 tasks. A drain() that finds nothing adds 0 and the loop tries again.
  while (ran < kProducers * kTasksEach) {
    ran += queue.drain();
  }
  for (auto& producer : producers) {
    producer.join();
  }

  EXPECT_EQ(queue.drain(), 0u);
  EXPECT_EQ(queue.pending(), 0u);
  for (std::size_t p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), kTasksEach);
    for (std::size_t i = 0; i < kTasksEach; ++i) {
      ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
  }
  for (const auto& id : ranOn) {
    ASSERT_EQ(id, std::this_thread::get_id());
  }
}

TEST(MainThreadQueueTest, TaskPostedDuringDrainWaitsForTheNextDrain) {
  MainThreadQueue queue;
  int runs = 0;
  std::function<void()> repost = [&] {
    ++runs;
    queue.post(repost);
  };
  queue.post(repost);
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(runs, 1);
  // The first drain() ran one task and left the one it posted, so each call does a bounded amount
  // of work.
  EXPECT_EQ(queue.pending(), 1u);
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(runs, 2);
}

TEST(MainThreadQueueTest, ThrowingTaskKeepsTheRestQueuedInOrder) {
  MainThreadQueue queue;
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  queue.post([] { throw std::runtime_error("handler failed"); });
  queue.post([&] { order.push_back(3); });
  queue.post([&] { order.push_back(4); });

  EXPECT_THROW(queue.drain(), std::runtime_error);
  EXPECT_EQ(order, std::vector<int>({1}));
  queue.post([&] { order.push_back(5); });
  // Task 1 has run and the throwing one is gone, not retried. 3 and 4 are left, and the new 5
  // joins behind them.
  EXPECT_EQ(queue.pending(), 3u);
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_EQ(order, std::vector<int>({1, 3, 4, 5}));
}

TEST(MainThreadQueueTest, CloseDropsQueuedWorkAndRefusesMore) {
  MainThreadQueue queue;
  int runs = 0;
  queue.post([&] {
    ++runs;
    // This runs inside drain(), which must then stop before the second task although it was queued
    // earlier.
    queue.close();  // the owner goes away from inside its own handler
  });
  queue.post([&] { ++runs; });
  queue.drain();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue.pending(), 0u);
  EXPECT_FALSE(queue.post([&] { ++runs; }));
  EXPECT_EQ(queue.drain(), 0u);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace game
