#pragma once
// The game's line to one cloud service: the base URL, the worker thread that sends requests and
// runs completions, and the switches automation needs (offline, idle, the bounded flush at quit).
// Auth and Database are built on a Connection, which must outlive them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/cloud/http_exchange.h"
#include "platform/cloud/retry_settings.h"
#include "platform/cloud/service_url.h"

namespace platform::cloud {

class RequestQueue;

struct ConnectionSettings {
  std::string serviceUrl;  // "http://127.0.0.1:8787", "https://cloud.example.com"
  std::chrono::milliseconds connectTimeout{2000};
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  RetrySettings retry;
  // https only: a PEM file of the authorities to trust instead of the system's (a private CA).
  std::string caCertFile;
  // Where writes that have not landed when the connection closes are kept (a private file,
  // normally DATA_DIR/cloud-outbox.json); the next connection over the same file sends them
  // first. Empty: such writes are dropped.
  std::filesystem::path outboxFile;
};

class Connection {
 public:
  // How long quitting waits for the writes still pending.
  static constexpr std::chrono::milliseconds kQuitFlushTimeout{2000};

  // Null, with ServiceUrl::parse's reason in *error (which may be null), for a URL it cannot use.
  static std::unique_ptr<Connection> open(const ConnectionSettings& settings, std::string* error);
  // Over any transport (tests use one that imitates the network). `url` is only reported.
  Connection(std::unique_ptr<Transport> transport, RetrySettings retry, ServiceUrl url = {});
  // Closes: the request on the wire is cut short, everything still queued ends Cancelled, and
  // their completions run on the worker before this returns. Call flush() first to land writes;
  // what still has not landed goes to the outbox file when there is one.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const ServiceUrl& serviceUrl() const { return url_; }

  // Offline, every request fails as an unreachable network would (automation's "offline" mode).
  void setOffline(bool offline);
  bool offline() const;

  // Requests not yet ended, writes waiting to retry included.
  std::size_t pendingCount() const;
  // Until nothing is on the wire or due and every completion due has run; writes waiting out a
  // retry delay do not count. False when the timeout passed first.
  bool waitIdle(std::chrono::milliseconds timeout) const;
  // At quit: retries waiting writes now and waits for all writes to land, at most `timeout`.
  // True when none is left.
  bool flush(std::chrono::milliseconds timeout = kQuitFlushTimeout);

  // Where the client has no threads (the browser build): starts the sends due and runs the
  // completions that came in. Call once a frame. Does nothing elsewhere.
  void pump();
  // Writes the outbox file now with the writes that have not landed yet, or removes it when none
  // is left, the connection staying open. A page can be closed, or a phone's browser killed in
  // the background, without this object ever being destroyed, so the browser build keeps its
  // outbox as it goes. False and a reason in *error when the file cannot be written.
  bool keepPendingWrites(std::string* error);

  // Why the outbox could not be read at start-up; empty when it could (or there was none).
  const std::string& outboxProblem() const { return outboxProblem_; }

 private:
  friend class Auth;
  friend class Database;
  friend class TuningFeed;

  Connection(ServiceUrl url, const ConnectionSettings& settings);
  void replayOutbox();

  ServiceUrl url_;
  std::filesystem::path outboxFile_;
  std::string outboxProblem_;
  std::shared_ptr<RequestQueue> queue_;
};

}  // namespace platform::cloud
