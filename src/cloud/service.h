#pragma once
// candyworks-cloud as a library: the whole service (HTTP API, accounts, records, store) behind
// two calls. The candyworks-cloud binary runs it from flags and environment variables; the game
// runs the same thing in-process on loopback as its embedded cloud.

#include <cstddef>
#include <memory>
#include <string>

namespace cloud {

struct ServiceSettings {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8787;  // 0 = pick a free port (see Service::port)
  std::string database =
      "sqlite:candyworks-cloud.db";  // or postgresql://... (password via PGPASSWORD/.pgpass)

  // Worker threads. cpp-httplib keeps a thread per open keep-alive connection, so this is also
  // the number of clients served at once; more wait for a free thread.
  int threads = 128;
  // SQLite read connections / PostgreSQL pool size; 0 = from the number of cores.
  int storeConnections = 0;

  std::size_t maxBodyBytes = std::size_t{64} * 1024;  // larger bodies get 413
  int readTimeoutMs = 5000;                           // a client that sends nothing for this long is dropped
  int writeTimeoutMs = 5000;                          // a client that reads nothing for this long is dropped
  int keepAliveTimeoutSeconds = 5;                    // an idle keep-alive connection is closed after this
  std::size_t keepAliveMaxRequests = 10000;

  // Sign-ups per client address: a burst, then this many per minute.
  double signupBurst = 20;
  double signupPerMinute = 20;

  // HTTPS when both are set: PEM files. Only their paths are settings, never their content.
  std::string tlsCertFile;
  std::string tlsKeyFile;

  // Access log: "-" = standard error, "off" = none, else a file appended to.
  std::string accessLog = "-";
  // Start, stop and store-failure lines on standard error.
  bool logEvents = true;
};

class Service {
 public:
  // Opens the store, binds, starts serving on background threads. nullptr + error on failure.
  static std::unique_ptr<Service> start(const ServiceSettings& settings, std::string* error);

  int port() const;  // the bound port
  // Graceful: stops accepting, lets requests in flight finish (their writes included), then
  // closes the store. Idempotent.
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
