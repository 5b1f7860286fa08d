/*
 * Caches the store's last answer, aged from the attempt's end so that callers queued behind a slow
 * one can reuse it.
 */
#include "cloud/readiness.h"

namespace cloud {

StoreStatus Readiness::check() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (checked_ == Clock::time_point{} || now - checked_ >= reuse_) {
    last_ = store_.checkWritable();
    checked_ = Clock::now();
  }
  return last_;
}

}  // namespace cloud
