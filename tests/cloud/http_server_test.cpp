// The HTTP server on its own, with handlers of the test's making: whatever the handlers that
// reach the store do, the event loops stay free to answer the requests that need no store.

#include "cloud/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cloud {
namespace {

TEST(HttpServer, HandlersStuckOnTheStoreDoNotStopTheLoopsAnswering) {
  // A store that hangs: every "/stuck" request waits until the test lets it go.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> stuck{0};
  HttpHandlers handlers;
  handlers.answersInline = [](const HttpRequest& request) { return request.path == "/quick"; };
  handlers.handle = [&](const HttpRequest& request) {
    HttpResponse response;
    if (request.path == "/stuck") {
      ++stuck;
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    response.body = R"({"path":")" + std::string(request.path) + "\"}";
    return response;
  };
  Metrics metrics;
  HttpServerSettings settings;
  settings.ioThreads = 1;
  settings.workerThreads = 4;
  std::string error;
  auto server = HttpServer::start(settings, handlers, metrics, &error);
  ASSERT_NE(server, nullptr) << error;

  // More stuck requests than there are workers: every worker hangs and some wait in line.
  std::vector<std::thread> clients;
  std::vector<int> statuses(6, 0);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", server->port());
      client.set_read_timeout(30, 0);
      auto res = client.Get("/stuck");
      statuses[i] = res ? res->status : -1;
    });
  }
  while (stuck.load() < settings.workerThreads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  httplib::Client client("127.0.0.1", server->port());
  client.set_read_timeout(10, 0);
  for (int i = 0; i < 20; ++i) {
    auto res = client.Get("/quick");
    ASSERT_TRUE(res) << "the loop must answer while every worker is stuck";
    EXPECT_EQ(res->status, 200);
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  for (std::thread& t : clients) {
    t.join();
  }
  for (const int status : statuses) {
    EXPECT_EQ(status, 200) << "the stuck requests are answered once the store comes back";
  }
  server->stop(std::chrono::milliseconds(1000));
}

// Requests whose answer comes later from another thread, as the store's calls back do.
class PendingAnswers {
 public:
  void add(HttpHandlers::Respond respond) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(respond));
    changed_.notify_all();
  }
  // Waits for `count` requests to be taken, then hands them over.
  std::vector<HttpHandlers::Respond> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_.size() >= count; }));
    return std::exchange(waiting_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HttpHandlers::Respond> waiting_;
};

HttpResponse answerWith(const std::string& body) {
  HttpResponse response;
  response.body = body;
  return response;
}

TEST(HttpServer, AsynchronousAnswersArriveFromAnyThreadOnceAndStopWaitsForThem) {
  PendingAnswers pending;
  HttpHandlers handlers;
  handlers.handleAsync = [&](const HttpRequest& request, const HttpHandlers::Respond& respond) {
    if (request.path != "/later") {
      return false;  // the worker's
    }
    pending.add(respond);
    return true;
  };
  handlers.handle = [](const HttpRequest&) { return answerWith("worker"); };
  Metrics metrics;
  HttpServerSettings settings;
  settings.ioThreads = 1;
  std::string error;
  auto server = HttpServer::start(settings, handlers, metrics, &error);
  ASSERT_NE(server, nullptr) << error;

  httplib::Client client("127.0.0.1", server->port());
  client.set_keep_alive(true);
  client.set_read_timeout(10, 0);
  std::string body;
  std::thread first([&] {
    auto res = client.Get("/later");
    body = res ? res->body : "no answer";
  });
  std::vector<HttpHandlers::Respond> earlier = pending.take(1);
  std::thread([&] { earlier.front()(answerWith("first")); }).join();
  first.join();
  EXPECT_EQ(body, "first");
  std::thread second([&] {
    auto res = client.Get("/later");
    body = res ? res->body : "no answer";
  });
  // A second answer for the first request (a store that called back twice), arriving while the
  // connection waits on its next one, must not be taken for that one's.
  for (auto& respond : pending.take(1)) {
    earlier.front()(answerWith("stale"));
    respond(answerWith("second"));
  }
  second.join();
  EXPECT_EQ(body, "second");
  // An answer handed out keeps its connection's state alive until it is dropped, as a store
  // drops it once it has answered; held here past the stop, it would keep stop() waiting for
  // the whole drain.
  earlier.clear();
  auto declined = client.Get("/other");
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->body, "worker") << "a request the handler declines goes to a worker";

  // Stopping waits for an answer still to come, within the drain.
  std::thread inFlight([&] {
    httplib::Client late("127.0.0.1", server->port());
    late.set_read_timeout(10, 0);
    auto res = late.Get("/later");
    body = res ? res->body : "no answer";
  });
  std::vector<HttpHandlers::Respond> last = pending.take(1);
  std::thread stopper([&] { server->stop(std::chrono::milliseconds(10000)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  last.front()(answerWith("during the drain"));
  last.clear();
  stopper.join();
  inFlight.join();
  EXPECT_EQ(body, "during the drain");
}

TEST(HttpServer, DecodesPathsButKeepsInvalidEscapes) {
  EXPECT_EQ(decodePath("/v1/data/users/%2e%2e%2fx?token=abc"), "/v1/data/users/../x");
  EXPECT_EQ(decodePath("/a%2"), "/a%2");
  EXPECT_EQ(decodePath("/a%zz%41"), "/a%zzA");
  EXPECT_EQ(decodePath("/plain"), "/plain");
}

}  // namespace
}  // namespace cloud
