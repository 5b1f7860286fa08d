#pragma once
// candyworks-cloud as a library: the whole service (HTTP server, API, accounts, records, store)
// behind two calls. The candyworks-cloud binary runs it from flags and environment variables;
// the game runs the same thing in-process on loopback as its embedded cloud.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "cloud/http_message.h"

namespace cloud {

struct ServiceSettings {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8787;  // 0 = pick a free port (see Service::port)
  std::string database =
      "sqlite:candyworks-cloud.db";  // or postgresql://... (password via PGPASSWORD/.pgpass)

  // Requests that wait on the store handled at once, each holding a thread meanwhile: sign-ups,
  // /readyz, web files, and on SQLite the record writes. PostgreSQL's record reads and writes
  // hold no thread (the store calls back). Open connections beyond this cost no thread; their
  // requests wait in line.
  int threads = 128;
  // Event loops the connections are spread over, one thread each, never waiting on the store;
  // 0 = half the cores, 2 to 8.
  int ioThreads = 0;
  // SQLite read connections / PostgreSQL read connections (each sends the reads that wait as
  // one batch); 0 = from the number of cores.
  int storeConnections = 0;
  // PostgreSQL writer connections, each committing batches of its own; 0 = from the core count.
  int storeWriters = 0;
  // A PostgreSQL call not answered within this fails: the request gets 503 with Retry-After.
  int storeTimeoutMs = 2000;
  // Accounts whose token hash stays in memory (about 160 bytes each); 0 = none, ask the store.
  std::size_t accountCacheEntries = 1000000;

  std::size_t maxBodyBytes = std::size_t{64} * 1024;    // larger bodies get 413
  std::size_t maxHeaderBytes = std::size_t{16} * 1024;  // request line and headers; larger get 431
  std::size_t maxConnections = 10000;                   // more are closed as soon as they arrive
  int readTimeoutMs = 10000;        // the whole request head, and then the whole body, each within this
  int writeTimeoutMs = 10000;       // the whole answer within this
  int keepAliveTimeoutSeconds = 5;  // an idle connection is closed after this
  std::size_t keepAliveMaxRequests = 10000;
  int drainTimeoutMs = 10000;  // stop(): how long requests under way may take to finish

  // Peers whose X-Forwarded-For is believed: "CIDR[,CIDR...]" (cloud/trusted_proxies.h). The
  // client address it gives is the one the access log shows and the sign-up limit counts.
  std::string trustedProxies;

  // Sign-ups per client address: a burst, then this many per minute.
  double signupBurst = 20;
  double signupPerMinute = 20;

  // HTTPS when both are set: PEM files. Only their paths are settings, never their content.
  std::string tlsCertFile;
  std::string tlsKeyFile;

  // Days a snapshot of a player's record is kept (cloud/record_history.h: at most one an hour,
  // taken from the writes the game makes); 0 keeps none.
  int historyDays = 30;
  int historyEverySeconds = 3600;  // at most one snapshot a player in this long

  // Access log: "-" = standard error, "off" = none, else a file appended to (created 0600).
  std::string accessLog = "-";
  // Start, stop and store-failure lines on standard error.
  bool logEvents = true;

  // The JSON text of the game's own tuning, served as version 0's document while nothing is
  // published (cloud/tuning.h); empty serves null. The service never reads inside it.
  std::string builtInTuning;

  // A folder of web files (the built web game) served at "/" beside the API through the
  // fallback below (cloud/web_files.h); empty: none. Ignored when a fallback is given.
  std::string webDir;

  // Answers every request whose path is not the API's (HttpApi::ownsPath: /v1/..., /healthz,
  // /readyz, /metrics), such as the web build's files at "/". Runs on a worker thread, so it may
  // read the disk; its answers are logged and counted like the API's (route "other"). Unset:
  // such requests get the API's 404.
  std::function<HttpResponse(const HttpRequest&)> fallback;
};

class Service {
 public:
  // Opens the store, binds, starts serving on background threads. nullptr + error on failure.
  static std::unique_ptr<Service> start(const ServiceSettings& settings, std::string* error);

  int port() const;  // the bound port
  // Graceful: stops accepting and closes idle connections; requests under way get up to the
  // drain timeout to finish (their writes included), then every connection left is closed and
  // the store is closed cleanly. Idempotent.
  void stop();
  ~Service();  // stops

  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

 private:
  struct Impl;
  explicit Service(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cloud
