#pragma once
// The cloud client's engine: a sender thread that puts requests on the wire through a Transport,
// and a worker thread that runs every completion, one at a time, in the order requests ended. A
// slow request never holds back the completions of others, and a slow completion never holds
// back the network.
//
// Requests travel in lanes, one lane per database path (and one for sign-ups). A lane sends one
// request at a time, oldest first, so nothing sent to a path can overtake what was sent before:
//   - a write is retried with capped exponential backoff until it lands, fails for good (the
//     service refused it: 4xx other than 408/429), or a newer write to its path replaces it;
//   - a newer write replaces the lane's last write while that one is not on the wire (queued or
//     waiting to retry); the replaced write ends Cancelled and the newer one keeps its retry
//     schedule, so a burst of saves while the network is down does not hammer the service;
//   - a read (or a sign-up) is tried once. It waits behind the writes queued before it on its
//     path, so it sees them (read your writes). When such a write fails an attempt, the reads
//     behind it fail with the same reason rather than wait for the network to come back; a new
//     read brings a waiting write's retry forward.
// A first attempt that broke off mid-exchange (TransportError::Lost: typically a keep-alive
// socket the server had just closed) is repeated at once, reads included.
//
// Without threads (the browser build, see platform/threads.h) nothing runs by itself: pump(),
// called once a frame from the main loop, starts the next send through Transport::sendAsync and
// runs the completions due, on that one thread. waitIdle and flush do not wait there; they say
// how things stand (flush starts its sends first).
//
// Thread safety: every public member may be called from any thread, completions included (a
// completion may submit more requests). Completions must not block on this queue (waitIdle,
// flush, close): they run on the thread those calls wait for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/cloud/http_exchange.h"
#include "platform/cloud/retry_settings.h"
#include "platform/threads.h"

namespace platform::cloud {

enum class RequestKind {
  Once,   // reads and sign-ups: tried once (plus the at-once repeat after a lost connection)
  Write,  // retried until landed, refused or replaced
};

struct RequestEnd {
  bool cancelled = false;  // replaced by a newer write, or the queue closed before it landed
  HttpReply reply;         // the last answer (or transport failure) when not cancelled
};

using RequestDone = std::function<void(const RequestEnd&)>;

// A write that had not landed when the queue closed: the newest one of its lane.
struct UnsentWrite {
  std::string lane;
  HttpCall call;
};

class RequestQueue {
 public:
  // Starts the worker. The worker keeps the queue alive until close() has stopped it, so the
  // last owner may let go from anywhere, a completion included.
  static std::shared_ptr<RequestQueue> start(std::unique_ptr<Transport> transport, RetrySettings retry);
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Queues `call` on `lane`; `done` runs on the worker when it ends. After close() has finished,
  // requests are dropped and `done` never runs.
  void submit(const std::string& lane, RequestKind kind, HttpCall call, RequestDone done);
  // Runs `work` on the worker, in order with the completions already due.
  void post(std::function<void()> work);

  // Offline, every attempt fails at once as an unreachable network would, without a packet
  // sent. Going back online sends the writes that wait for a retry straight away.
  void setOffline(bool offline);
  bool offline() const;

  // Requests not yet ended: queued, on the wire, waiting to retry, or with a completion that has
  // not returned yet.
  std::size_t pendingCount() const;
  // Blocks until nothing is on the wire, nothing is due to be sent and every completion due has
  // returned. Writes waiting out a retry delay do not count: an offline client is idle once its
  // writes have failed their attempt. True when idle, false when the timeout passed first.
  bool waitIdle(std::chrono::milliseconds timeout) const;
  // For quitting: sends every write waiting for a retry now (with its backoff reset) and blocks
  // until all writes have ended or the timeout passes. True when no write is left.
  bool flush(std::chrono::milliseconds timeout);

  // Without threads: starts the next send that is due and runs the completions that are. Does
  // nothing where the queue has threads of its own.
  void pump();
  // The newest write of every lane that has not landed yet, the queue left running: what would be
  // kept if it closed now.
  std::vector<UnsentWrite> pendingWrites() const;

  // Cuts the request on the wire short, ends every other request Cancelled, runs all their
  // completions on the worker and stops it. Idempotent.
  void close();
  // After close(): the newest write of every lane that had not landed, so that it can be kept
  // for the next run. Each is handed out once.
  std::vector<UnsentWrite> takeUnsentWrites();

 private:
  using Clock = std::chrono::steady_clock;

  struct Request {
    RequestKind kind = RequestKind::Once;
    HttpCall call;
    RequestDone done;
    int failures = 0;             // failed attempts in a row, for the backoff
    bool repeatedAtOnce = false;  // the one at-once repeat after a lost connection is used up
    Clock::time_point readyAt;    // not sent before this
    bool onTheWire = false;
  };
  using Lane = std::deque<std::unique_ptr<Request>>;
  using Lanes = std::map<std::string, Lane>;

  RequestQueue(std::unique_ptr<Transport> transport, RetrySettings retry);
  void runSender();
  void runWorker();
  // The lane whose head should go next, or end(); `wakeAt` gets the earliest later readyAt.
  Lanes::iterator nextReady(Clock::time_point now, Clock::time_point* wakeAt);
  void settle(Lanes::iterator lane, HttpReply reply);
  void retryLater(Lane& lane, const HttpReply& reply);
  void coalesceWrites(Lane& lane);
  void finish(std::unique_ptr<Request> request, RequestEnd end);
  void keepUnsentWrites();
  void cancelEverything();
  // Without threads: the sender's and the worker's steps, run from pump() and flush().
  void sendNext(std::unique_lock<std::mutex>& lock);
  void landed(const std::string& lane, HttpReply reply);
  void runDue(std::unique_lock<std::mutex>& lock);
  // Runs the first due completion outside the lock; the worker and runDue share it.
  void runOneDue(std::unique_lock<std::mutex>& lock);
  bool busy(Clock::time_point now) const;
  bool writesLeft() const;
  bool onWorker() const { return std::this_thread::get_id() == workerId_; }

  std::unique_ptr<Transport> transport_;
  RetrySettings retry_;
  std::minstd_rand jitterDraw_;  // guarded by mutex_

  mutable std::mutex mutex_;
  std::condition_variable wake_;             // the sender: new request, offline switch, closing
  std::condition_variable dueReady_;         // the worker: a completion is due, or closing
  mutable std::condition_variable changed_;  // waitIdle / flush: something ended
  Lanes lanes_;
  std::deque<std::function<void()>> due_;  // completions and posted work, in order
  std::size_t unfinished_ = 0;             // submitted or posted, completion not yet returned
  std::vector<UnsentWrite> unsent_;        // filled as the sender stops
  bool onTheWire_ = false;
  bool running_ = false;  // a completion is running
  bool offline_ = false;
  bool closing_ = false;
  bool senderStopped_ = false;
  bool closed_ = false;
  std::mutex closeMutex_;  // serialises close() callers around the join
  std::thread sender_;     // joined by the worker on its way out
  std::thread worker_;
  std::thread::id workerId_;
  std::weak_ptr<RequestQueue> self_;  // without threads: what an answer coming in later finds
};

}  // namespace platform::cloud
