// The request queue without threads, as the browser build runs it: nothing moves until the main
// loop pumps it, sends go out through Transport::sendAsync and their answers come in later from
// the event loop. Built natively with CANDYWORKS_THREADS=0 (tests/platform/cloud/CMakeLists.txt).

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/cloud/request_queue.h"
#include "platform/threads.h"

static_assert(!platform::kHaveThreads, "this test runs the queue's threadless form");

namespace platform::cloud {
namespace {

// Holds every send until the test answers it, as the browser's fetch would.
class HeldTransport final : public Transport {
 public:
  struct Held {
    HttpCall call;
    std::function<void(HttpReply)> done;
  };

  HttpReply send(const HttpCall&) override {
    ADD_FAILURE() << "the threadless queue must never block on a send";
    return {};
  }
  void abort() override { aborted = true; }
  void sendAsync(const HttpCall& call, std::function<void(HttpReply)> done) override {
    held->push_back({call, std::move(done)});
  }

  // Answers the oldest send still held.
  static void answer(std::deque<Held>& held, int status, TransportError transport = TransportError::None) {
    ASSERT_FALSE(held.empty());
    Held next = std::move(held.front());
    held.pop_front();
    HttpReply reply;
    reply.transport = transport;
    reply.status = status;
    next.done(std::move(reply));
  }

  std::deque<Held>* held = nullptr;
  bool aborted = false;
};

HttpCall put(const std::string& target, const std::string& body) {
  return {"PUT", target, body, "token"};
}

class PumpedQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    auto transport = std::make_unique<HeldTransport>();
    transport->held = &held;
    transport_ = transport.get();
    RetrySettings retry;
    retry.initialDelay = std::chrono::minutes(10);  // a failed write waits, unless flushed
    retry.maxDelay = std::chrono::minutes(10);
    retry.jitter = 0;
    queue = RequestQueue::start(std::move(transport), retry);
  }

  RequestDone record(const std::string& name) {
    return [this, name](const RequestEnd& end) {
      ended.push_back(name + (end.cancelled ? ":cancelled" : ":" + std::to_string(end.reply.status)));
    };
  }

  std::deque<HeldTransport::Held> held;
  HeldTransport* transport_ = nullptr;
  std::shared_ptr<RequestQueue> queue;
  std::vector<std::string> ended;
};

TEST_F(PumpedQueue, SendsOnlyWhenPumpedAndRunsCompletionsOnlyInThePump) {
  queue->submit("users/a", RequestKind::Once, {"GET", "/v1/data/users/a", "", "t"}, record("read a"));
  queue->submit("users/b", RequestKind::Write, put("/v1/data/users/b", "{}"), record("write b"));
  EXPECT_TRUE(held.empty()) << "nothing goes out before the main loop pumps";
  queue->pump();
  ASSERT_EQ(held.size(), 1u) << "one request on the wire at a time";
  EXPECT_EQ(held.front().call.target, "/v1/data/users/a");

  HeldTransport::answer(held, 200);
  // The next send follows the answer at once; the completion waits for the pump.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front().call.target, "/v1/data/users/b");
  EXPECT_TRUE(ended.empty());
  queue->pump();
  EXPECT_EQ(ended, (std::vector<std::string>{"read a:200"}));
  HeldTransport::answer(held, 200);
  queue->pump();
  EXPECT_EQ(ended, (std::vector<std::string>{"read a:200", "write b:200"}));
  EXPECT_EQ(queue->pendingCount(), 0u);
  EXPECT_TRUE(queue->waitIdle(std::chrono::milliseconds(0)));
}

TEST_F(PumpedQueue, RetriesAFailedWriteKeepsOnlyTheNewestAndShowsWhatHasNotLanded) {
  queue->submit("users/a", RequestKind::Write, put("/v1/data/users/a", "{\"coin\":1}"), record("first"));
  queue->pump();
  HeldTransport::answer(held, 0, TransportError::Unreachable);  // the network is away
  queue->submit("users/a", RequestKind::Write, put("/v1/data/users/a", "{\"coin\":2}"), record("second"));
  const std::vector<UnsentWrite> pending = queue->pendingWrites();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].call.body, "{\"coin\":2}") << "the outbox keeps the newest write of each path";

  queue->pump();
  EXPECT_EQ(ended, (std::vector<std::string>{"first:cancelled"}));
  EXPECT_TRUE(held.empty()) << "the write waits out its retry delay";
  EXPECT_FALSE(queue->flush(std::chrono::milliseconds(0)));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front().call.body, "{\"coin\":2}");
  HeldTransport::answer(held, 503);  // the service is overloaded: still kept for a retry
  queue->pump();
  EXPECT_EQ(queue->pendingWrites().size(), 1u);
  queue->flush(std::chrono::milliseconds(0));
  ASSERT_EQ(held.size(), 1u);
  HeldTransport::answer(held, 200);
  queue->pump();
  EXPECT_EQ(ended, (std::vector<std::string>{"first:cancelled", "second:200"}));
  EXPECT_TRUE(queue->pendingWrites().empty());
}

TEST_F(PumpedQueue, FlushSendsWithoutAPumpAndCloseKeepsWhatIsStillOut) {
  queue->submit("users/a", RequestKind::Write, put("/v1/data/users/a", "{\"coin\":3}"), record("save"));
  EXPECT_FALSE(queue->flush(std::chrono::milliseconds(0))) << "the write is out, not landed";
  ASSERT_EQ(held.size(), 1u) << "the flush at quit puts the write on the wire itself";

  queue->close();
  EXPECT_TRUE(transport_->aborted);
  EXPECT_EQ(ended, (std::vector<std::string>{"save:cancelled"}));
  const std::vector<UnsentWrite> unsent = queue->takeUnsentWrites();
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].call.body, "{\"coin\":3}");
  // The answer the page still delivers after closing finds nothing to settle.
  HeldTransport::answer(held, 200);
  queue->pump();
  EXPECT_EQ(ended.size(), 1u);
  queue->submit("users/a", RequestKind::Write, put("/v1/data/users/a", "{}"), record("late"));
  queue->pump();
  EXPECT_TRUE(held.empty());
}

}  // namespace
}  // namespace platform::cloud
