/*
 * Hands writes to the queue in two ways, one blocking the caller until its op is applied, the
 * other copying the arguments and answering through a callback, and turns a refused post into a
 * failure status in both.
 */
#include "cloud/write_batcher.h"

#include <memory>

namespace cloud {

bool postAndWait(std::function<void()>& done, const std::function<bool()>& post) {
  std::mutex mutex;
  std::condition_variable wake;
  bool finished = false;
  done = [&] {
    std::lock_guard lock(mutex);
    finished = true;
    // Notified under the lock: mutex and wake live on the waiter's stack, and it could otherwise
    // return and destroy them before this call is over.
    wake.notify_one();
  };
  if (!post()) {
    return false;
  }
  std::unique_lock lock(mutex);
  wake.wait(lock, [&] { return finished; });
  return true;
}

StoreStatus WriteBatcher::submit(WriteOp& op) {
  if (!postAndWait(op.done, [&] { return queue_.post(&op); })) {
    return StoreStatus::failure("the store is closed");
  }
  return op.result;
}

void WriteBatcher::postRecord(const std::string& path, const std::string& json, std::int64_t updated,
                              const std::function<void(const StoreStatus&)>& done) {
  // The op points into its own strings: they live with it until its completion frees them.
  struct Owned {
    std::string path;
    std::string json;
    WriteOp op;
  };
  auto* owned = new Owned{path, json, {}};
  owned->op = WriteOp::record(owned->path, owned->json, updated);
  owned->op.done = [owned, done] {
    const std::unique_ptr<Owned> mine(owned);
    done(mine->op.result);
  };
  if (!queue_.post(&owned->op)) {
    owned->op.result = StoreStatus::failure("the store is closed");
    // Moved out first, since running it frees the op that holds it.
    const std::function<void()> finish = std::move(owned->op.done);
    finish();
  }
}

}  // namespace cloud
