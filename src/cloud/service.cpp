#include "cloud/service.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cloud/access_log.h"
#include "cloud/accounts.h"
#include "cloud/http_api.h"
#include "cloud/metrics.h"
#include "cloud/rate_limiter.h"
#include "cloud/records.h"
#include "cloud/store.h"

namespace cloud {

namespace {

// The kernel's accept queue. cpp-httplib listens with a backlog of 5, which drops connection
// attempts (each costing the client a one-second SYN retry) as soon as a few dozen clients
// connect at once; the listening socket is re-listened with this instead.
constexpr int kListenBacklog = 1024;

// An oversized chunked body is drained up to this many bytes before the connection is given up.
constexpr std::size_t kDiscardLimit = std::size_t{1024} * 1024;

using Clock = std::chrono::steady_clock;

// When the request being served on this worker thread started (its headers were read).
thread_local Clock::time_point tRequestStart{};

// Operator lines ("candyworks-cloud: ...") on standard error; store failures at most once a
// second so that an outage does not flood the terminal.
class EventLog {
 public:
  explicit EventLog(bool enabled) : enabled_(enabled) {}

  void line(const std::string& text) {
    if (!enabled_) {
      return;
    }
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "candyworks-cloud: %s\n", text.c_str());
    std::fflush(stderr);
  }

  void throttled(const std::string& text) {
    const auto now = Clock::now();
    {
      std::lock_guard lock(throttleMutex_);
      if (now - lastThrottled_ < std::chrono::seconds(1)) {
        ++suppressed_;
        return;
      }
      lastThrottled_ = now;
    }
    const unsigned long long suppressed = suppressed_.exchange(0);
    line(suppressed == 0 ? text : text + " (and " + std::to_string(suppressed) + " more)");
  }

 private:
  bool enabled_;
  std::mutex mutex_;
  std::mutex throttleMutex_;
  Clock::time_point lastThrottled_{};
  std::atomic<unsigned long long> suppressed_{0};
};

void applyResponse(const ApiResponse& api, httplib::Response& res) {
  res.status = api.status;
  for (const auto& [name, value] : api.headers) {
    res.set_header(name.c_str(), value);
  }
  res.set_content(api.body, api.contentType.c_str());
}

}  // namespace

struct Service::Impl {
  ServiceSettings settings;
  EventLog events{true};
  std::unique_ptr<AccessLog> accessLog;
  Metrics metrics;
  std::unique_ptr<Store> store;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<Records> records;
  std::unique_ptr<RateLimiter> signups;
  std::unique_ptr<HttpApi> api;
  std::unique_ptr<httplib::Server> server;
  std::atomic<int> listenSocket{-1};
  std::thread listener;
  int port = 0;
  std::mutex stopMutex;
  bool stopped = false;

  explicit Impl(const ServiceSettings& s) : settings(s), events(s.logEvents) {}

  void dispatch(const httplib::Request& req, httplib::Response& res, std::string_view body) {
    const std::string authorization = req.get_header_value("Authorization");
    const ApiRequest request{req.method, req.path, authorization, req.remote_addr, body};
    applyResponse(api->handle(request), res);
  }

  void install();
  void shutdown();
};

void Service::Impl::install() {
  httplib::Server& s = *server;
  const std::size_t maxBody = settings.maxBodyBytes;

  // Requests that declare no body at all (no Content-Length, no chunks) are answered here:
  // cpp-httplib would otherwise wait for a body that never comes on a bare POST.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    tRequestStart = Clock::now();
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      dispatch(req, res, {});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The body is read here with our own limit: cpp-httplib checks its payload limit against
  // Content-Length only, and a chunked body would otherwise grow without bound.
  const auto withBody = [this, maxBody](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
    std::string body;
    std::size_t received = 0;
    const bool read = reader([&](const char* data, std::size_t length) {
      received += length;
      if (received <= maxBody) {
        body.append(data, length);
        return true;
      }
      // Past the limit the rest is read and dropped, up to a bound, so that the connection
      // stays in step for the client's next request; a body beyond that bound is abandoned.
      body.clear();
      return received <= kDiscardLimit;
    });
    if (!read || received > maxBody) {
      const int status = received > maxBody || res.status == 413 ? 413 : 400;
      applyResponse(HttpApi::error(status, status == 413 ? "body too large" : "could not read the body"),
                    res);
      if (!read) {
        // Part of the body is still unread: the connection cannot carry another request.
        res.set_header("Connection", "close");
      }
      return;
    }
    dispatch(req, res, body);
  };
  const auto withoutBody = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res, {});
  };
  s.Get(".*", withoutBody);
  s.Options(".*", withoutBody);
  s.Post(".*", withBody);
  s.Put(".*", withBody);
  s.Patch(".*", withBody);
  s.Delete(".*", withBody);

  // Answers cpp-httplib makes by itself (a malformed request, an unknown method, a body over
  // the limit) still get the one-line JSON error.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(HttpApi::error(res.status, HttpApi::reasonFor(res.status)).body, "application/json");
    }
  });
  s.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(std::move(ep));
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    events.throttled("request failed: " + what);
    applyResponse(HttpApi::error(500, HttpApi::reasonFor(500)), res);
  });

  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    double seconds = 0;
    if (tRequestStart != Clock::time_point{}) {
      seconds = std::chrono::duration<double>(Clock::now() - tRequestStart).count();
      tRequestStart = {};
    }
    metrics.observe(routeOf(req.path), res.status, seconds);
    accessLog->record({req.remote_addr, req.method, req.path, res.status, res.body.size(), seconds});
  });

  s.set_tcp_nodelay(true);
  s.set_payload_max_length(maxBody);
  s.set_read_timeout(settings.readTimeoutMs / 1000,
                     static_cast<time_t>(settings.readTimeoutMs % 1000) * 1000);
  s.set_write_timeout(settings.writeTimeoutMs / 1000,
                      static_cast<time_t>(settings.writeTimeoutMs % 1000) * 1000);
  s.set_keep_alive_timeout(settings.keepAliveTimeoutSeconds);
  s.set_keep_alive_max_count(settings.keepAliveMaxRequests);
  const int threads = settings.threads;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // SO_REUSEADDR so a restarted service can bind at once; deliberately not SO_REUSEPORT, which
  // would let a second instance share the port unnoticed.
  s.set_socket_options([this](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket = sock;
  });
}

void Service::Impl::shutdown() {
  std::lock_guard lock(stopMutex);
  if (stopped) {
    return;
  }
  stopped = true;
  if (server) {
    // stop() closes the listening socket; the worker pool then finishes the requests it holds
    // (each keep-alive loop ends after its current request) and listen_after_bind returns.
    server->stop();
  }
  if (listener.joinable()) {
    listener.join();
  }
  if (store) {
    store->close();
  }
  events.line("stopped");
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Service::~Service() {
  stop();
}

int Service::port() const {
  return impl_->port;
}

void Service::stop() {
  if (impl_) {
    impl_->shutdown();
  }
}

std::unique_ptr<Service> Service::start(const ServiceSettings& settings, std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  if (settings.tlsCertFile.empty() != settings.tlsKeyFile.empty()) {
    why = "HTTPS needs both a certificate and a key file";
    return nullptr;
  }
  if (settings.threads < 1 || settings.maxBodyBytes == 0 || settings.listenPort < 0 ||
      settings.listenPort > 65535) {
    why = "invalid settings: threads, body limit or port out of range";
    return nullptr;
  }

  auto impl = std::make_unique<Impl>(settings);
  impl->accessLog = AccessLog::open(settings.accessLog, &why);
  if (!impl->accessLog) {
    return nullptr;
  }
  impl->store = openStore(settings.database, StoreOptions{settings.storeConnections}, &why);
  if (!impl->store) {
    return nullptr;
  }
  impl->accounts = std::make_unique<Accounts>(*impl->store);
  impl->records = std::make_unique<Records>(*impl->store);
  impl->signups = std::make_unique<RateLimiter>(
      RateLimiter::Settings{settings.signupBurst, settings.signupPerMinute / 60.0, 100000});
  Impl* raw = impl.get();
  impl->api = std::make_unique<HttpApi>(*impl->accounts, *impl->records, *impl->signups, impl->metrics,
                                        [raw](const std::string& line) { raw->events.throttled(line); });

  if (!settings.tlsCertFile.empty()) {
    auto tls =
        std::make_unique<httplib::SSLServer>(settings.tlsCertFile.c_str(), settings.tlsKeyFile.c_str());
    if (!tls->is_valid()) {
      why = "cannot load the TLS certificate " + settings.tlsCertFile + " or key " + settings.tlsKeyFile;
      impl->store->close();
      return nullptr;
    }
    impl->server = std::move(tls);
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  impl->install();

  httplib::Server& server = *impl->server;
  if (settings.listenPort == 0) {
    impl->port = server.bind_to_any_port(settings.listenHost);
  } else {
    impl->port = server.bind_to_port(settings.listenHost, settings.listenPort) ? settings.listenPort : -1;
  }
  if (impl->port <= 0) {
    why = "cannot listen on " + settings.listenHost + ":" + std::to_string(settings.listenPort) +
          " (address in use or not available)";
    impl->store->close();
    return nullptr;
  }
  if (impl->listenSocket >= 0) {
    ::listen(impl->listenSocket, kListenBacklog);
  }
  impl->listener = std::thread([&server] { server.listen_after_bind(); });
  // stop() is a no-op on a server whose accept loop has not begun; wait for it so that an
  // early stop cannot leave the listener running forever.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) {
    why = "the HTTP server did not start";
    impl->shutdown();
    return nullptr;
  }
  impl->events.line("listening on " + settings.listenHost + ":" + std::to_string(impl->port) + " (" +
                    (settings.tlsCertFile.empty() ? "http" : "https") + ", store " +
                    describeDatabase(settings.database) + ")");
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

}  // namespace cloud
