/*
 * Checks the queue that carries work from posting threads to the thread that calls drain(): the
 * order tasks run in, how much one drain() takes, what a throwing task does to those behind it and
 * what close() leaves. The tasks write to plain locals without a lock, which works only because
 * they run inside drain() on the test's own thread.
 */
#include "game/event_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace game {
namespace {

TEST(EventQueueTest, RunsEachProducersTasksInPostOrderOnTheDrainingThread) {
  constexpr std::size_t kProducers = 4;
  constexpr std::size_t kTasksEach = 500;
  EventQueue queue;
  std::vector<std::vector<std::size_t>> seen(kProducers);
  std::vector<std::thread::id> ranOn;

  std::vector<std::thread> producers;
  producers.reserve(kProducers);
  for (std::size_t p = 0; p < kProducers; ++p) {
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
  // The counts returned by drain() must add up to 4 x 500 = 2000 before the loop ends, so a lost
  // task shows up as a hang, not a failed check.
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

TEST(EventQueueTest, TaskPostedDuringDrainWaitsForTheNextDrain) {
  EventQueue queue;
  int runs = 0;
  // The task has a name so that it can post itself again. A drain() that ran until the queue was
  // empty would never return here.
  std::function<void()> repost = [&] {
    ++runs;
    queue.post(repost);
  };
  queue.post(repost);
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue.pending(), 1u);
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(runs, 2);
}

TEST(EventQueueTest, ThrowingTaskIsLoggedAndTheRestRunInOrder) {
  EventQueue queue;
  std::vector<std::string> log;
  queue.setFailureLog([&](const std::string& line) { log.push_back(line); });
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  queue.post([] { throw std::runtime_error("handler failed"); });
  queue.post([&] { order.push_back(3); });
  queue.post([] { throw 42; });
  queue.post([&] { order.push_back(5); });

  // Tasks that throw are counted as run: five are drained although only three reach order.
  EXPECT_EQ(queue.drain(), 5u);
  EXPECT_EQ(order, std::vector<int>({1, 3, 5}));
  EXPECT_EQ(log,
            std::vector<std::string>({"main-thread task failed: handler failed",
                                      "main-thread task failed: an exception that is not a std::exception"}));
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(EventQueueTest, CloseDropsQueuedWorkAndRefusesMore) {
  EventQueue queue;
  int runs = 0;
  queue.post([&] {
    ++runs;
    queue.close();  // the owner goes away from inside its own handler
  });
  queue.post([&] { ++runs; });
  queue.drain();
  // The second task was queued before drain() began, yet close() inside the first still keeps it
  // from running.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue.pending(), 0u);
  EXPECT_FALSE(queue.post([&] { ++runs; }));
  EXPECT_EQ(queue.drain(), 0u);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace game
