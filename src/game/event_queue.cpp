#include "game/event_queue.h"

#include <exception>
#include <iostream>
#include <utility>

namespace game {

bool EventQueue::post(Task task) {
  if (!task) {
    return false;
  }
  std::lock_guard lock(mutex_);
  if (closed_.load(std::memory_order_relaxed)) {
    return false;
  }
  tasks_.push_back(std::move(task));
  pending_.fetch_add(1, std::memory_order_release);
  return true;
}

std::size_t EventQueue::drain() {
  if (pending_.load(std::memory_order_acquire) == 0) {
    return 0;
  }
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  std::size_t ran = 0;
  while (!batch.empty()) {
    if (closed_.load(std::memory_order_acquire)) {
      return ran;  // close() already uncounted them
    }
    Task task = std::move(batch.front());
    batch.pop_front();
    pending_.fetch_sub(1, std::memory_order_acq_rel);
    try {
      task();
    } catch (const std::exception& e) {
      reportFailure(e.what());
    } catch (...) {
      reportFailure("an exception that is not a std::exception");
    }
    ++ran;
  }
  return ran;
}

void EventQueue::close() {
  std::lock_guard lock(mutex_);
  if (closed_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  // Tasks of a batch being drained are no longer in tasks_ but still counted; they are dropped by
  // drain() itself, so reset the count to nothing pending at all.
  tasks_.clear();
  pending_.store(0, std::memory_order_release);
}

void EventQueue::reportFailure(const std::string& what) const {
  const std::string line = "main-thread task failed: " + what;
  if (failureLog_) {
    failureLog_(line);
  } else {
    std::cerr << line << '\n';
  }
}

}  // namespace game
