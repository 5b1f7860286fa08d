#pragma once
// The one queue through which work reaches a scene's main thread from the threads that must not
// touch scene state: the cloud client's worker (record reads, sign-in) and the ad network's
// thread (ad events). Any thread posts; the controller drains it first thing in its frame routine
// and the work runs there in the order it was posted.
//
// A task that throws is caught: its failure goes to the failure log as one line and the tasks
// after it still run, so one faulty completion neither takes the game down nor goes unnoticed.
//
// The frame routine calls drain() every frame, nearly always with nothing queued, so an empty queue
// is answered from an atomic counter without taking the lock.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace game {

class EventQueue {
 public:
  using Task = std::function<void()>;
  using FailureLog = std::function<void(const std::string& line)>;

  // Any thread. False (and the task is dropped) once the queue is closed.
  bool post(Task task);
  // Main thread. Runs the tasks queued when it was called, oldest first; tasks they post wait for
  // the next drain, so a handler that posts again cannot keep the frame from ending. Returns how
  // many ran (a task that threw counts as run).
  std::size_t drain();
  // Tasks posted and not yet started.
  std::size_t pending() const { return pending_.load(std::memory_order_acquire); }
  // Drops queued tasks and refuses new ones: the owner of the state the tasks touch is going away.
  // Safe to call from a task during drain(); the rest of that batch is dropped too.
  void close();
  bool closed() const { return closed_.load(std::memory_order_acquire); }
  // Main thread, before the first drain: where a throwing task is reported (stderr when unset).
  void setFailureLog(FailureLog log) { failureLog_ = std::move(log); }

 private:
  void reportFailure(const std::string& what) const;

  std::atomic<std::size_t> pending_{0};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
  FailureLog failureLog_;   // main thread only
};

}  // namespace game
