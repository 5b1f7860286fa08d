// The HTTP server on its own, with handlers of the test's making: whatever the handlers that
// reach the store do, the event loops stay free to answer the requests that need no store.

#include "cloud/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "service_process.h"
#include "test_certificate.h"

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

// The server's answers as a client sees them on the wire: every request on one connection, then
// what came back until the server closed it (or two seconds passed with the connection open).
struct Exchange {
  std::string answer;
  bool closed = false;
};

Exchange exchange(int port, const std::string& bytes) {
  Exchange result;
  const int fd = testing::connectLoopback(port);
  if (fd < 0) {
    return result;
  }
  testing::sendAll(fd, bytes);
  result.answer = testing::readUntilClosed(fd, 2000);
  char byte;
  result.closed = recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  close(fd);
  return result;
}

std::size_t answersIn(const std::string& answer) {
  static const std::regex statusLine("HTTP/1\\.[01] [0-9]{3} ");
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(answer.begin(), answer.end(), statusLine), std::sregex_iterator()));
}

// The value of header `name` in the first answer's head, as sent; empty when absent.
std::string headerIn(const std::string& answer, const std::string& name) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  std::string lowerHead = head;
  std::string lowerName = name;
  for (std::string* text : {&lowerHead, &lowerName}) {
    std::transform(text->begin(), text->end(), text->begin(),
                   [](unsigned char c) { return std::tolower(c); });
  }
  const std::size_t at = lowerHead.find("\r\n" + lowerName + ":");
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = head.find_first_not_of(' ', at + 2 + name.size() + 1);
  return head.substr(start, head.find("\r\n", start) - start);
}

// The paths the handler saw, and answers of its making: the path and query back, or a 304.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> paths;

  HttpHandlers handlers() {
    HttpHandlers h;
    h.answersInline = [](const HttpRequest&) { return true; };
    h.handle = [this](const HttpRequest& request) {
      {
        std::lock_guard lock(mutex);
        paths.emplace_back(request.path);
      }
      HttpResponse response;
      if (request.path == "/unchanged") {
        response.status = 304;
        response.headers.emplace_back("ETag", "\"1\"");
        return response;
      }
      response.contentType = "text/plain";
      response.body =
          std::string(request.path) + "?" + std::string(request.query) + "|" + std::string(request.body);
      return response;
    };
    return h;
  }
  bool saw(const std::string& path) {
    std::lock_guard lock(mutex);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
};

TEST(HttpServer, FramingHostAndTargetAreCheckedBeforeAnyHandlerRuns) {
  Recorder recorder;
  Metrics metrics;
  HttpServerSettings settings;
  settings.ioThreads = 1;
  settings.idleTimeout = std::chrono::seconds(30);  // a connection left open shows as open
  std::string error;
  auto server = HttpServer::start(settings, recorder.handlers(), metrics, &error);
  ASSERT_NE(server, nullptr) << error;

  // What a second request smuggled after the body would look like, if the body's end were guessed.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::vector<int> statuses;  // any of these
    const char* body;           // when 200
  };
  const Case cases[] = {
      {"unknown coding",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n" + smuggled,
       {501, 400},
       nullptr},
      {"coding we do not implement",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled,
       {501, 400},
       nullptr},
      {"chunked not last",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + smuggled,
       {400, 501},
       nullptr},
      {"coding before chunked, with a length",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" +
           smuggled,
       {501, 400},
       nullptr},
      {"no Host", "GET /echo HTTP/1.1\r\n\r\n" + smuggled, {400}, nullptr},
      {"two Hosts", "GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + smuggled, {400}, nullptr},
      {"chunked body",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       {200},
       "/echo?|hello"},
      {"HTTP/1.0 needs no Host", "GET /echo?a=1 HTTP/1.0\r\n\r\n", {200}, "/echo?a=1|"},
      {"absolute form",
       "GET http://play.example/v1/data/x%2Fy?a=1 HTTP/1.1\r\nHost: play.example\r\nConnection: "
       "close\r\n\r\n",
       {200},
       "/v1/data/x/y?a=1|"},
      {"absolute form, no path",
       "GET HTTPS://play.example HTTP/1.1\r\nHost: play.example\r\nConnection: close\r\n\r\n",
       {200},
       "/?|"},
      {"absolute form, no host",
       "GET http:///echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {400},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange got = exchange(server->port(), c.request);
    const int status = testing::statusOf(got.answer);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
        << got.answer.substr(0, 300);
    EXPECT_EQ(answersIn(got.answer), 1u) << got.answer;
    EXPECT_TRUE(got.closed) << "the connection must be closed after the answer";
    EXPECT_EQ(headerIn(got.answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(headerIn(got.answer, "Strict-Transport-Security"), "") << "not over plain HTTP";
    if (c.body != nullptr) {
      EXPECT_EQ(got.answer.substr(got.answer.find("\r\n\r\n") + 4), c.body);
    }
  }
  EXPECT_FALSE(recorder.saw("/smuggled")) << "bytes after a request's head were run as a request";

  // A 304 (to GET or HEAD) has no body, and says nothing of a length; the connection goes on.
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const Exchange got =
        exchange(server->port(), std::string(method) + " /unchanged HTTP/1.1\r\nHost: x\r\n\r\n" +
                                     "GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(testing::statusOf(got.answer), 304) << got.answer;
    EXPECT_EQ(headerIn(got.answer, "Content-Length"), "") << got.answer;
    EXPECT_EQ(headerIn(got.answer, "ETag"), "\"1\"");
    EXPECT_EQ(answersIn(got.answer), 2u) << got.answer;
  }
  server->stop(std::chrono::milliseconds(1000));
}

// A store that answers an earlier request again while a worker answers the connection's next one:
// the late answer is looked at on the connection's strand, so the worker's answer must go through
// the strand too, or the two touch the connection's state at once (the thread sanitizer's build
// of this test says so).
TEST(HttpServer, ALateAnswerWhileAWorkerAnswersIsDroppedOnTheStrand) {
  PendingAnswers pending;
  HttpHandlers::Respond late;
  HttpHandlers handlers;
  handlers.handleAsync = [&](const HttpRequest& request, const HttpHandlers::Respond& respond) {
    if (request.path != "/later") {
      return false;
    }
    pending.add(respond);
    return true;
  };
  handlers.handle = [&](const HttpRequest&) {
    late(answerWith("stale"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the strand takes it meanwhile
    return answerWith("worker");
  };
  Metrics metrics;
  HttpServerSettings settings;
  settings.ioThreads = 1;
  std::string error;
  auto server = HttpServer::start(settings, handlers, metrics, &error);
  ASSERT_NE(server, nullptr) << error;
  httplib::Client client("127.0.0.1", server->port());
  client.set_keep_alive(true);
  client.set_read_timeout(10, 0);
  for (int round = 0; round < 5; ++round) {
    std::string body;
    std::thread first([&] {
      auto res = client.Get("/later");
      body = res ? res->body : "no answer";
    });
    late = pending.take(1).front();
    late(answerWith("first"));
    first.join();
    EXPECT_EQ(body, "first");
    auto next = client.Get("/other");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "worker") << "the late answer must not be taken for this one";
    late = nullptr;
  }
  server->stop(std::chrono::milliseconds(1000));
}

// A throw-away self-signed certificate for 127.0.0.1.
TEST(HttpServer, AnswersOverTlsTellBrowsersToKeepToIt) {
  testing::TempDir dir;
  Recorder recorder;
  Metrics metrics;
  HttpServerSettings settings;
  settings.ioThreads = 1;
  settings.tlsCertFile = dir.file("cert.pem");
  settings.tlsKeyFile = dir.file("key.pem");
  ASSERT_NO_FATAL_FAILURE(writeCertificate(settings.tlsCertFile, settings.tlsKeyFile));
  std::string error;
  auto server = HttpServer::start(settings, recorder.handlers(), metrics, &error);
  ASSERT_NE(server, nullptr) << error;
  httplib::SSLClient tls("127.0.0.1", server->port());
  tls.set_ca_cert_path(settings.tlsCertFile.c_str());
  tls.enable_server_certificate_verification(true);
  for (const char* path : {"/v1/echo", "/unchanged"}) {
    SCOPED_TRACE(path);
    auto res = tls.Get(path);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  server->stop(std::chrono::milliseconds(1000));
}

TEST(HttpServer, DecodesPathsButKeepsInvalidEscapes) {
  EXPECT_EQ(decodePath("/v1/data/users/%2e%2e%2fx?token=abc"), "/v1/data/users/../x");
  EXPECT_EQ(decodePath("/a%2"), "/a%2");
  EXPECT_EQ(decodePath("/a%zz%41"), "/a%zzA");
  EXPECT_EQ(decodePath("/plain"), "/plain");
}

}  // namespace
}  // namespace cloud
