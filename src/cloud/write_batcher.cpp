#include "cloud/write_batcher.h"

namespace cloud {

StoreStatus WriteBatcher::submit(WriteOp& op) {
  std::mutex mutex;
  std::condition_variable wake;
  bool applied = false;
  op.done = [&] {
    std::lock_guard lock(mutex);
    applied = true;
    wake.notify_one();
  };
  if (!queue_.post(&op)) {
    return StoreStatus::failure("the store is closed");
  }
  std::unique_lock lock(mutex);
  wake.wait(lock, [&] { return applied; });
  return op.result;
}

}  // namespace cloud
