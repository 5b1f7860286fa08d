#include "platform/cloud/request_queue.h"

#include <algorithm>
#include <utility>

namespace platform::cloud {
namespace {

HttpReply offlineReply() {
  HttpReply reply;
  reply.transport = TransportError::Unreachable;
  reply.detail = "offline";
  return reply;
}

}  // namespace

std::shared_ptr<RequestQueue> RequestQueue::start(std::unique_ptr<Transport> transport, RetrySettings retry) {
  std::shared_ptr<RequestQueue> queue(new RequestQueue(std::move(transport), retry));
  std::lock_guard lock(queue->mutex_);
  if constexpr (!platform::kHaveThreads) {
    queue->self_ = queue;
    return queue;
  }
  RequestQueue* raw = queue.get();
  // Only the worker keeps the queue alive: it outlasts the sender, which it joins.
  queue->sender_ = std::thread([raw] { raw->runSender(); });
  queue->worker_ = std::thread([self = queue] { self->runWorker(); });
  queue->workerId_ = queue->worker_.get_id();
  return queue;
}

RequestQueue::RequestQueue(std::unique_ptr<Transport> transport, RetrySettings retry)
    : transport_(std::move(transport)), retry_(retry), jitterDraw_(std::random_device{}()) {}

RequestQueue::~RequestQueue() {
  // The worker holds a reference until it has stopped (and joined the sender), so the only way
  // to get here with a live worker is the worker itself letting go of that reference on its way
  // out.
  if (worker_.joinable()) {
    if (onWorker()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }
}

void RequestQueue::submit(const std::string& lane, RequestKind kind, HttpCall call, RequestDone done) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    return;
  }
  auto request = std::make_unique<Request>();
  request->kind = kind;
  request->call = std::move(call);
  request->done = std::move(done);
  request->readyAt = Clock::now();
  ++unfinished_;
  if (closing_) {
    finish(std::move(request), RequestEnd{true, {}});
    return;
  }

  Lane& queue = lanes_[lane];
  if (kind == RequestKind::Write && !queue.empty() && queue.back()->kind == RequestKind::Write &&
      !queue.back()->onTheWire) {
    // The queued write has not left yet; the newer value replaces it, in its place in the lane
    // and on its retry schedule.
    std::unique_ptr<Request> replaced = std::move(queue.back());
    request->failures = replaced->failures;
    request->repeatedAtOnce = replaced->repeatedAtOnce;
    request->readyAt = replaced->readyAt;
    queue.back() = std::move(request);
    finish(std::move(replaced), RequestEnd{true, {}});
    return;
  }
  if (kind == RequestKind::Once && !queue.empty()) {
    // Someone is waiting for an answer now: the write ahead need not sit out its delay.
    Request& head = *queue.front();
    if (!head.onTheWire) {
      head.readyAt = std::min(head.readyAt, Clock::now());
    }
  }
  queue.push_back(std::move(request));
  wake_.notify_one();
}

void RequestQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    return;
  }
  ++unfinished_;
  due_.push_back(std::move(work));
  dueReady_.notify_one();
}

void RequestQueue::setOffline(bool offline) {
  std::lock_guard lock(mutex_);
  const bool comingBack = offline_ && !offline;
  offline_ = offline;
  if (comingBack) {
    const Clock::time_point now = Clock::now();
    for (auto& [path, lane] : lanes_) {
      Request& head = *lane.front();
      if (head.onTheWire) {
        continue;
      }
      head.readyAt = std::min(head.readyAt, now);
      head.failures = 0;
    }
  }
  wake_.notify_one();
}

bool RequestQueue::offline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

std::size_t RequestQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return unfinished_;
}

bool RequestQueue::waitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (onWorker() || !platform::kHaveThreads) {
    return !busy(Clock::now());  // waiting here would wait for ourselves
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  while (busy(Clock::now())) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return !busy(Clock::now());
    }
  }
  return true;
}

bool RequestQueue::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const Clock::time_point now = Clock::now();
  for (auto& [path, lane] : lanes_) {
    Request& head = *lane.front();
    if (head.kind != RequestKind::Write || head.onTheWire) {
      continue;
    }
    head.readyAt = now;
    head.failures = 0;
  }
  wake_.notify_one();
  if constexpr (!platform::kHaveThreads) {
    sendNext(lock);
    return !writesLeft();
  }
  if (onWorker()) {
    return !writesLeft();
  }
  return changed_.wait_for(lock, timeout, [this] { return !writesLeft(); });
}

void RequestQueue::close() {
  std::lock_guard closeLock(closeMutex_);
  {
    std::lock_guard lock(mutex_);
    if (closing_) {
      return;
    }
    closing_ = true;
    wake_.notify_one();
    dueReady_.notify_one();
  }
  transport_->abort();
  if constexpr (!platform::kHaveThreads) {
    // The sender's last round and the worker's, here and now; an answer still on its way finds
    // the queue closed and is dropped.
    std::unique_lock lock(mutex_);
    keepUnsentWrites();
    cancelEverything();
    onTheWire_ = false;
    senderStopped_ = true;
    runDue(lock);
    closed_ = true;
    changed_.notify_all();
    return;
  }
  // Closing from a completion cannot wait for the worker, which is running it; the worker stops
  // by itself once that completion returns.
  if (onWorker()) {
    return;
  }
  if (worker_.joinable()) {
    worker_.join();
  }
}

void RequestQueue::runWorker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!due_.empty()) {
      runOneDue(lock);
      continue;
    }
    if (closing_ && senderStopped_) {
      closed_ = true;
      changed_.notify_all();
      lock.unlock();
      sender_.join();
      return;
    }
    dueReady_.wait(lock);
  }
}

void RequestQueue::runSender() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closing_) {
      keepUnsentWrites();
      cancelEverything();
      senderStopped_ = true;
      dueReady_.notify_one();
      return;
    }
    Clock::time_point wakeAt = Clock::time_point::max();
    const Lanes::iterator lane = nextReady(Clock::now(), &wakeAt);
    if (lane == lanes_.end()) {
      if (wakeAt == Clock::time_point::max()) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, wakeAt);
      }
      continue;
    }

    // Only the sender pops a lane's head or erases a lane, and nothing replaces a request on the
    // wire, so `request` and `lane` stay valid while the lock is released.
    Request& request = *lane->second.front();
    request.onTheWire = true;
    onTheWire_ = true;
    const bool offline = offline_;
    lock.unlock();
    HttpReply reply = offline ? offlineReply() : transport_->send(request.call);
    lock.lock();
    request.onTheWire = false;
    onTheWire_ = false;
    settle(lane, std::move(reply));
    if (lane->second.empty()) {
      lanes_.erase(lane);
    }
    changed_.notify_all();
  }
}

RequestQueue::Lanes::iterator RequestQueue::nextReady(Clock::time_point now, Clock::time_point* wakeAt) {
  Lanes::iterator best = lanes_.end();
  for (auto it = lanes_.begin(); it != lanes_.end(); ++it) {
    const Request& head = *it->second.front();
    if (head.readyAt > now) {
      *wakeAt = std::min(*wakeAt, head.readyAt);
    } else if (best == lanes_.end() || head.readyAt < best->second.front()->readyAt) {
      best = it;  // the one that has waited longest goes first
    }
  }
  return best;
}

void RequestQueue::settle(Lanes::iterator laneIt, HttpReply reply) {
  Lane& lane = laneIt->second;
  Request& head = *lane.front();
  if (closing_) {
    // Cut short by close(): what landed is reported as landed; the rest stays for the sender's
    // last round, which keeps unsent writes and cancels everything.
    if (!reply.succeeded()) {
      return;
    }
    std::unique_ptr<Request> request = std::move(lane.front());
    lane.pop_front();
    finish(std::move(request), RequestEnd{false, std::move(reply)});
    return;
  }
  if (reply.transport == TransportError::Lost && !head.repeatedAtOnce) {
    // Most often a keep-alive socket the server closed just before we used it: say it again on
    // a fresh connection before treating it as a failure.
    head.repeatedAtOnce = true;
    head.readyAt = Clock::now();
    return;
  }
  if (head.kind == RequestKind::Write && reply.transient()) {
    retryLater(lane, reply);
    return;
  }
  std::unique_ptr<Request> request = std::move(lane.front());
  lane.pop_front();
  finish(std::move(request), RequestEnd{false, std::move(reply)});
}

void RequestQueue::retryLater(Lane& lane, const HttpReply& reply) {
  Request& head = *lane.front();
  head.failures += 1;
  std::chrono::milliseconds delay = retry_.delayAfter(head.failures);
  if (retry_.jitter > 0) {
    std::uniform_real_distribution<double> cut(0.0, std::min(retry_.jitter, 1.0));
    delay -= std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(delay.count()) * cut(jitterDraw_)));
  }
  if (reply.retryAfter) {
    // The service said when to come back; honour it, within our own cap.
    const auto asked = std::chrono::duration_cast<std::chrono::milliseconds>(*reply.retryAfter);
    delay = std::max(delay, std::min(asked, retry_.maxDelay));
  }
  head.readyAt = Clock::now() + delay;

  // The reads behind this write were promised its value; rather than keep them waiting for the
  // network, they fail now with the reason the write failed, or, where the settings say so and
  // the service was not reached, get the value of the last write before them.
  const bool answerHere = retry_.answerReadsFromUnlandedWrites && !reply.answered();
  Lane kept;
  kept.push_back(std::move(lane.front()));
  const std::string* before = &kept.front()->call.body;
  for (std::size_t i = 1; i < lane.size(); ++i) {
    if (lane[i]->kind == RequestKind::Write) {
      before = &lane[i]->call.body;
      kept.push_back(std::move(lane[i]));
    } else if (answerHere) {
      HttpReply local;
      local.status = 200;
      local.body = *before;
      local.detail =
          lane[i]->call.method + " " + lane[i]->call.target + ": answered with the write not yet landed";
      finish(std::move(lane[i]), RequestEnd{false, std::move(local)});
    } else {
      finish(std::move(lane[i]), RequestEnd{false, reply});
    }
  }
  lane = std::move(kept);
  coalesceWrites(lane);
}

void RequestQueue::coalesceWrites(Lane& lane) {
  // Only writes are left and none is on the wire: the newest stands for them all, on the retry
  // schedule of the oldest.
  if (lane.size() < 2) {
    return;
  }
  std::unique_ptr<Request> newest = std::move(lane.back());
  lane.pop_back();
  newest->failures = lane.front()->failures;
  newest->repeatedAtOnce = lane.front()->repeatedAtOnce;
  newest->readyAt = lane.front()->readyAt;
  for (std::unique_ptr<Request>& older : lane) {
    finish(std::move(older), RequestEnd{true, {}});
  }
  lane.clear();
  lane.push_back(std::move(newest));
}

void RequestQueue::finish(std::unique_ptr<Request> request, RequestEnd end) {
  due_.push_back([done = std::move(request->done), end = std::move(end)] {
    if (done) {
      done(end);
    }
  });
  dueReady_.notify_one();
}

void RequestQueue::pump() {
  if constexpr (platform::kHaveThreads) {
    return;
  }
  std::unique_lock lock(mutex_);
  if (closed_) {
    return;
  }
  sendNext(lock);
  runDue(lock);
}

void RequestQueue::sendNext(std::unique_lock<std::mutex>& lock) {
  if (closing_ || onTheWire_) {
    return;
  }
  Clock::time_point wakeAt = Clock::time_point::max();
  const Lanes::iterator lane = nextReady(Clock::now(), &wakeAt);
  if (lane == lanes_.end()) {
    return;
  }
  Request& request = *lane->second.front();
  request.onTheWire = true;
  onTheWire_ = true;
  const bool offline = offline_;
  const HttpCall call = request.call;
  auto done = [weak = self_, key = lane->first](HttpReply reply) {
    if (const std::shared_ptr<RequestQueue> self = weak.lock()) {
      self->landed(key, std::move(reply));
    }
  };
  lock.unlock();
  if (offline) {
    done(offlineReply());
  } else {
    transport_->sendAsync(call, std::move(done));
  }
  lock.lock();
}

void RequestQueue::landed(const std::string& key, HttpReply reply) {
  std::unique_lock lock(mutex_);
  if (closing_) {
    return;  // close() has settled everything already
  }
  const Lanes::iterator lane = lanes_.find(key);
  if (lane == lanes_.end() || !lane->second.front()->onTheWire) {
    return;
  }
  lane->second.front()->onTheWire = false;
  onTheWire_ = false;
  settle(lane, std::move(reply));
  if (lane->second.empty()) {
    lanes_.erase(lane);
  }
  changed_.notify_all();
  sendNext(lock);  // the next one need not wait for the next frame
}

void RequestQueue::runDue(std::unique_lock<std::mutex>& lock) {
  while (!due_.empty()) {
    runOneDue(lock);
  }
}

void RequestQueue::runOneDue(std::unique_lock<std::mutex>& lock) {
  std::function<void()> work = std::move(due_.front());
  due_.pop_front();
  running_ = true;
  lock.unlock();
  try {
    if (work) {
      work();
    }
  } catch (...) {
    // A completion that throws must not take the cloud client down with it, nor stop the ones
    // after it; the request it belonged to has ended either way.
  }
  work = nullptr;  // release what it captured before taking the lock again
  lock.lock();
  running_ = false;
  --unfinished_;
  changed_.notify_all();
}

std::vector<UnsentWrite> RequestQueue::pendingWrites() const {
  std::lock_guard lock(mutex_);
  std::vector<UnsentWrite> writes;
  for (const auto& [path, lane] : lanes_) {
    for (auto it = lane.rbegin(); it != lane.rend(); ++it) {
      if ((*it)->kind != RequestKind::Write) {
        continue;
      }
      writes.push_back(UnsentWrite{path, (*it)->call});
      break;
    }
  }
  return writes;
}

std::vector<UnsentWrite> RequestQueue::takeUnsentWrites() {
  std::lock_guard lock(mutex_);
  return std::exchange(unsent_, {});
}

void RequestQueue::keepUnsentWrites() {
  for (const auto& [path, lane] : lanes_) {
    for (auto it = lane.rbegin(); it != lane.rend(); ++it) {
      if ((*it)->kind != RequestKind::Write) {
        continue;
      }
      unsent_.push_back(UnsentWrite{path, (*it)->call});
      break;
    }
  }
}

void RequestQueue::cancelEverything() {
  for (auto& [path, lane] : lanes_) {
    for (std::unique_ptr<Request>& request : lane) {
      finish(std::move(request), RequestEnd{true, {}});
    }
  }
  lanes_.clear();
}

bool RequestQueue::busy(Clock::time_point now) const {
  if (onTheWire_ || running_ || !due_.empty()) {
    return true;
  }
  return std::any_of(lanes_.begin(), lanes_.end(),
                     [now](const auto& entry) { return entry.second.front()->readyAt <= now; });
}

bool RequestQueue::writesLeft() const {
  if (running_ || !due_.empty()) {
    return true;
  }
  return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& entry) {
    return std::any_of(entry.second.begin(), entry.second.end(),
                       [](const auto& request) { return request->kind == RequestKind::Write; });
  });
}

}  // namespace platform::cloud
