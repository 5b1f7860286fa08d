#pragma once
// Work handed to the main thread by threads that must not touch scene state (the ad network's
// worker). Any thread posts; the main thread drains at the start of its frame and runs the work in
// the order it was posted.
//
// The frame routine calls drain() every frame, nearly always with nothing queued, so an empty queue
// is answered from an atomic counter without taking the lock.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace game {

class MainThreadQueue {
 public:
  using Task = std::function<void()>;

  // Any thread. False (and the task is dropped) once the queue is closed.
  bool post(Task task);
  // Main thread. Runs the tasks queued when it was called, oldest first; tasks they post wait for
  // the next drain, so a handler that posts again cannot keep the frame from ending. If a task
  // throws, the tasks after it stay queued for the next drain and the exception propagates.
  std::size_t drain();
  // Tasks posted and not yet started.
  std::size_t pending() const { return pending_.load(std::memory_order_acquire); }
  // Drops queued tasks and refuses new ones: the owner of the state the tasks touch is going away.
  // Safe to call from a task during drain(); the rest of that batch is dropped too.
  void close();
  bool closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::size_t> pending_{0};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
};

}  // namespace game
