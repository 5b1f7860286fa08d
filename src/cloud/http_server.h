#pragma once
// The event-driven HTTP/1.1 server under the cloud service (Boost.Beast on Boost.Asio, behind
// this header). Connections are spread over `ioThreads` event loops of one thread each; each
// connection stays on its loop's thread, so its steps never overlap and need no hand-off between
// threads (nor a strand: the loop's one thread already runs them one at a time). Handlers that
// may block (anything that reaches the store) run on a pool of `workerThreads` workers, never on
// a loop, so however long the store takes the loops go on reading, timing out and answering the
// requests that need no store. The worker hands its answer back to the connection's loop, which
// alone touches the stream.
//
// What a request must be before any handler sees it: a Transfer-Encoding other than a lone
// "chunked" is 501 (a coding we do not implement) or 400 (chunked, but not last: the body's end
// cannot be told), and the connection is closed, so that no bytes after the head are ever taken
// for a request of their own; an HTTP/1.1 request has exactly one Host header (400 otherwise);
// the target is a path, or an absolute "http://host/path" one, whose path is used. Every answer
// carries `X-Content-Type-Options: nosniff`, and over TLS `Strict-Transport-Security`; 1xx, 204
// and 304 answers carry no Content-Length.
//
// Each connection is held to deadlines that count from the start of a step, not per read: the
// whole request head, the whole body, the whole answer, and the idle time between requests. A
// head over the byte cap is answered 431, a body over its cap 413, and connections beyond the
// open-connection cap are closed as soon as they are accepted (counted in Metrics).
//
// A handler that never blocks (its store calls are asynchronous) takes the request on the loop
// instead (`handleAsync`) and answers whenever its store calls back, from whatever thread that
// is: the answer is posted to the connection's loop, and no worker is involved at all.
//
// Threads: start() and stop() from one owner thread; `answersInline`, `handleAsync` and
// `loopStarted` on a loop; `handle` on a worker, or on a loop when `answersInline` said so; a `Respond` from
// any thread; `answered` on a loop once the answer is out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "cloud/access_log.h"
#include "cloud/http_message.h"
#include "cloud/metrics.h"

namespace boost::asio {
class io_context;
}

namespace cloud {

struct HttpServerSettings {
  std::string host = "127.0.0.1";
  int port = 0;             // 0 = any free port
  int ioThreads = 2;        // event loops, one thread each
  int workerThreads = 128;  // handler calls in progress at once (each may wait on the store)
  std::size_t maxHeaderBytes = std::size_t{16} * 1024;  // request line and headers; 431 beyond
  std::size_t maxBodyBytes = std::size_t{64} * 1024;    // 413 beyond
  std::size_t maxConnections = 10000;
  std::size_t maxRequestsPerConnection = 10000;
  std::chrono::milliseconds headTimeout{10000};   // from the first byte of a request to its last header
  std::chrono::milliseconds bodyTimeout{10000};   // the whole body
  std::chrono::milliseconds writeTimeout{10000};  // the whole answer
  std::chrono::milliseconds idleTimeout{5000};    // between requests, and before the first
  std::string tlsCertFile;                        // HTTPS when both are set (PEM files)
  std::string tlsKeyFile;
};

struct HttpHandlers {
  // Hands the answer back, exactly once, from any thread.
  using Respond = std::function<void(HttpResponse)>;

  // True for requests cheap enough to answer on a loop (no store, no disk).
  std::function<bool(const HttpRequest&)> answersInline;
  // Takes a request without blocking and answers it through `respond`, now or later; false when
  // it does not take it (`respond` is then never called and `handle` runs on a worker). The
  // request's views stay valid until `respond` is called.
  std::function<bool(const HttpRequest&, Respond respond)> handleAsync;
  std::function<HttpResponse(const HttpRequest&)> handle;
  // The address a request is from, for the handlers (HttpRequest::remoteAddress) and the log;
  // unset or empty: the connecting peer. Runs on the loop before the other handlers.
  std::function<std::string(const HttpRequest&)> clientAddress;
  // Every answer the server sent, its own (400, 413, 431) included, for the log and the metrics.
  std::function<void(const AccessEntry&)> answered;
  // Operator lines: failures of the server itself (accept errors, handler exceptions).
  std::function<void(const std::string&)> event;
  // Runs on each event loop's thread before it serves anything; what it returns is kept for as
  // long as the loop serves connections, then released on that thread (a store's connections
  // owned by the loop, say).
  std::function<std::shared_ptr<void>(boost::asio::io_context& loop)> loopStarted;
};

class HttpServer {
 public:
  // Binds and starts serving. nullptr and a reason when the address or the TLS files fail.
  static std::unique_ptr<HttpServer> start(const HttpServerSettings& settings, HttpHandlers handlers,
                                           Metrics& metrics, std::string* error);
  ~HttpServer();  // stop(0)

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;

  // Stops accepting and closes idle connections at once; requests already under way get up to
  // `drain` to finish (each answer then closes its connection), after which every connection
  // left is closed. Returns once no handler runs any more. Idempotent.
  void stop(std::chrono::milliseconds drain);

  struct Impl;

 private:
  explicit HttpServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// `target` without its query, with %XX sequences decoded (an invalid one is kept as it is).
std::string decodePath(std::string_view target);

}  // namespace cloud
