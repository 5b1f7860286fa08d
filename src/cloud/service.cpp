#include "cloud/service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cloud/access_log.h"
#include "cloud/accounts.h"
#include "cloud/http_api.h"
#include "cloud/http_server.h"
#include "cloud/metrics.h"
#include "cloud/rate_limiter.h"
#include "cloud/readiness.h"
#include "cloud/record_history.h"
#include "cloud/records.h"
#include "cloud/store.h"
#include "cloud/trusted_proxies.h"
#include "cloud/tuning.h"
#include "cloud/web_files.h"

namespace cloud {

namespace {

using Clock = std::chrono::steady_clock;

// Operator lines ("candyworks-cloud: ...") on standard error; failures at most once a second so
// that an outage does not flood the terminal.
class EventLog {
 public:
  explicit EventLog(bool enabled) : enabled_(enabled) {}

  // The text is passed as an argument and not as the format, so a percent sign in it prints as it
  // is. The mutex keeps lines from different threads whole.
  void line(const std::string& text) {
    if (!enabled_) {
      return;
    }
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "candyworks-cloud: %s\n", text.c_str());
    std::fflush(stderr);
  }

  // Five failures within one second print the first and count four; the next call after that
  // second prints its own text with "(and 4 more)". The count waits for such a call, as no timer
  // prints it.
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
    // Runs after throttleMutex_ is released, so a slow terminal does not hold up threads that only
    // need to count. That is why the counter is atomic: another thread may add to it during the
    // exchange.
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

// Half the cores (2 to 8): the other half is left to the store's and the clients' side of every
// request (PostgreSQL's backends, the loopback peers). A loop's reads keep a PostgreSQL connection
// of their own, so this is also the number of those.
int defaultIoThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
}

}  // namespace

struct Service::Impl {
  ServiceSettings settings;
  EventLog events{true};
  std::unique_ptr<AccessLog> accessLog;
  Metrics metrics;
  std::unique_ptr<Store> store;
  std::unique_ptr<RecordHistory> history;  // before the records that note into it
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<Records> records;
  std::unique_ptr<RateLimiter> signups;
  std::unique_ptr<Readiness> readiness;
  std::unique_ptr<TuningCache> tuning;
  std::unique_ptr<HttpApi> api;
  std::unique_ptr<HttpServer> server;
  TrustedProxies proxies;
  std::mutex stopMutex;
  bool stopped = false;

  explicit Impl(const ServiceSettings& s) : settings(s), events(s.logEvents) {}

  HttpHandlers handlers();
  void shutdown();
};

// The routing seam: the API's paths go to HttpApi, everything else to the fallback when there
// is one. Requests that touch neither the store nor the disk are answered on the event loop, and
// so are record reads when the store's reads never wait on anything but local files, and record
// reads and writes when the store answers them asynchronously.
HttpHandlers Service::Impl::handlers() {
  HttpHandlers h;
  const bool hasFallback = static_cast<bool>(settings.fallback);
  const bool localReads = store->readsAreLocal();
  h.answersInline = [hasFallback, localReads](const HttpRequest& request) {
    if (localReads && HttpApi::onlyReads(request)) {
      return true;
    }
    return HttpApi::answersWithoutStore(request) && (HttpApi::ownsPath(request.path) || !hasFallback);
  };
  // A store whose calls can complete later serves record reads and writes from the loops
  // themselves: the request is handed to the store and answered when it calls back, with no
  // worker thread waiting on it (both backends; SQLite's reads are taken inline above).
  if (store->callsAreAsync()) {
    h.handleAsync = [this](const HttpRequest& request, HttpHandlers::Respond respond) {
      return HttpApi::ownsPath(request.path) && api->handleAsync(request, std::move(respond));
    };
  }
  h.handle = [this](const HttpRequest& request) {
    if (settings.fallback && !HttpApi::ownsPath(request.path)) {
      return settings.fallback(request);
    }
    return api->handle(request);
  };
  h.answered = [this](const AccessEntry& entry) {
    metrics.observe(routeOf(entry.path), entry.status, entry.seconds);
    accessLog->record(entry);
  };
  h.event = [this](const std::string& line) { events.throttled(line); };
  // A store may keep connections on each loop and answer that loop's reads there, with no thread
  // in between.
  h.loopStarted = [this](boost::asio::io_context& loop) { return store->attachLoop(loop); };
  if (!proxies.empty()) {
    h.clientAddress = [this](const HttpRequest& request) { return proxies.clientOf(request); };
  }
  return h;
}

void Service::Impl::shutdown() {
  std::lock_guard lock(stopMutex);
  if (stopped) {
    return;
  }
  stopped = true;
  if (server) {
    server->stop(std::chrono::milliseconds(settings.drainTimeoutMs));
  }
  if (history) {
    history->stop();  // what is queued is stored before the store closes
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
  return impl_->server->port();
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
  if (settings.threads < 1 || settings.ioThreads < 0 || settings.maxBodyBytes == 0 ||
      settings.maxHeaderBytes < 256 || settings.maxConnections == 0 || settings.listenPort < 0 ||
      settings.listenPort > 65535) {
    why = "invalid settings: threads, limits or port out of range";
    return nullptr;
  }

  std::optional<TrustedProxies> proxies = TrustedProxies::parse(settings.trustedProxies, &why);
  if (!proxies) {
    why = "trusted proxies: " + why;
    return nullptr;
  }
  if (settings.storeTimeoutMs < 1) {
    why = "invalid settings: the store timeout must be at least 1 ms";
    return nullptr;
  }

  auto impl = std::make_unique<Impl>(settings);
  impl->proxies = std::move(*proxies);
  if (!settings.webDir.empty() && !settings.fallback) {
    std::shared_ptr<const WebFiles> web = WebFiles::open(settings.webDir, &why);
    if (!web) {
      return nullptr;
    }
    impl->settings.fallback = [web](const HttpRequest& request) { return web->serve(request); };
  }
  impl->accessLog = AccessLog::open(settings.accessLog, &why);
  if (!impl->accessLog) {
    return nullptr;
  }
  impl->store = openStore(
      settings.database,
      StoreOptions{settings.storeConnections, settings.storeWriters, settings.storeTimeoutMs}, &why);
  if (!impl->store) {
    return nullptr;
  }
  impl->accounts = std::make_unique<Accounts>(*impl->store, settings.accountCacheEntries);
  impl->records = std::make_unique<Records>(*impl->store);
  if (settings.historyDays > 0) {
    RecordHistory::Options kept;
    kept.keepSeconds = std::int64_t{settings.historyDays} * 86400;
    kept.intervalSeconds = settings.historyEverySeconds;
    Impl* events = impl.get();
    kept.log = [events](const std::string& line) { events->events.throttled(line); };
    impl->history = std::make_unique<RecordHistory>(*impl->store, std::move(kept));
    impl->records->keepHistoryIn(impl->history.get());
  }
  impl->signups = std::make_unique<RateLimiter>(
      RateLimiter::Settings{settings.signupBurst, settings.signupPerMinute / 60.0, 100000});
  impl->readiness = std::make_unique<Readiness>(*impl->store);
  impl->tuning = std::make_unique<TuningCache>(*impl->store, settings.builtInTuning);
  Impl* raw = impl.get();
  impl->api = std::make_unique<HttpApi>(
      *impl->accounts, *impl->records, *impl->signups, impl->metrics,
      [raw](const std::string& line) { raw->events.throttled(line); }, impl->readiness.get(),
      impl->tuning.get());

  HttpServerSettings http;
  http.host = settings.listenHost;
  http.port = settings.listenPort;
  http.ioThreads = settings.ioThreads > 0 ? settings.ioThreads : defaultIoThreads();
  http.workerThreads = settings.threads;
  http.maxHeaderBytes = settings.maxHeaderBytes;
  http.maxBodyBytes = settings.maxBodyBytes;
  http.maxConnections = settings.maxConnections;
  http.maxRequestsPerConnection = settings.keepAliveMaxRequests;
  http.headTimeout = std::chrono::milliseconds(settings.readTimeoutMs);
  http.bodyTimeout = std::chrono::milliseconds(settings.readTimeoutMs);
  http.writeTimeout = std::chrono::milliseconds(settings.writeTimeoutMs);
  http.idleTimeout = std::chrono::seconds(settings.keepAliveTimeoutSeconds);
  http.tlsCertFile = settings.tlsCertFile;
  http.tlsKeyFile = settings.tlsKeyFile;
  impl->server = HttpServer::start(http, impl->handlers(), impl->metrics, &why);
  if (!impl->server) {
    impl->store->close();
    return nullptr;
  }
  impl->events.line("listening on " + settings.listenHost + ":" + std::to_string(impl->server->port()) +
                    " (" + (settings.tlsCertFile.empty() ? "http" : "https") + ", store " +
                    describeDatabase(settings.database) + ")");
  return std::unique_ptr<Service>(new Service(std::move(impl)));
}

}  // namespace cloud
