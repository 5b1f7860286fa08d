#include "game/ads/main_thread_queue.h"

#include <utility>

namespace game {

bool MainThreadQueue::post(Task task) {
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

std::size_t MainThreadQueue::drain() {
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
    } catch (...) {
      // Nothing lost: what this batch did not reach goes back in front of anything posted since.
      std::lock_guard lock(mutex_);
      if (!closed_.load(std::memory_order_relaxed)) {
        tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin()),
                      std::make_move_iterator(batch.end()));
      }
      throw;
    }
    ++ran;
  }
  return ran;
}

void MainThreadQueue::close() {
  std::lock_guard lock(mutex_);
  if (closed_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  // Tasks of a batch being drained are no longer in tasks_ but still counted; they are dropped by
  // drain() itself, so reset the count to nothing pending at all.
  tasks_.clear();
  pending_.store(0, std::memory_order_release);
}

}  // namespace game
