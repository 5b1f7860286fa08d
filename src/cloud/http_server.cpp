#include "cloud/http_server.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cloud {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

namespace {

// The kernel's queue of connections not yet accepted: a burst of thousands of clients must not
// cost each a one-second SYN retry.
constexpr int kListenBacklog = 4096;
// Bytes asked of the socket while waiting for a request to begin: small, because every idle
// connection holds this much (the buffer grows for the rest of the head and shrinks again).
constexpr std::size_t kFirstRead = 1024;
// Bytes asked of the socket while discarding what a client sends after its answer.
constexpr std::size_t kReadChunk = std::size_t{8} * 1024;
// After an answer that closes the connection, what the client still sends is read and dropped
// for this long and up to this much, so that closing does not reset the connection under the
// answer before the client has read it.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kDiscardLimit = std::size_t{1024} * 1024;
// An accept that failed (out of descriptors) is tried again after this pause, not in a spin.
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
// How long stop() waits for closed connections to unwind before giving up on them.
constexpr auto kUnwindBound = std::chrono::seconds(5);

bool isHttpError(const ErrorCode& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

// Beast's views are Boost's own string_view type.
std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

std::string errorBody(const char* message) {
  return std::string(R"({"error":")") + message + "\"}";
}

// Equal but for the case of ASCII letters.
bool sameLetters(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

// The path and query a request target names: the target itself when it is a path, or what follows
// the authority of an absolute "http://host/..." target (as a client speaking to a proxy sends);
// nothing for any other form.
std::optional<std::string_view> originForm(std::string_view target) {
  if (!target.empty() && target.front() == '/') {
    return target;
  }
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (target.size() > scheme.size() && sameLetters(target.substr(0, scheme.size()), scheme)) {
      const std::string_view rest = target.substr(scheme.size());
      const std::size_t end = rest.find_first_of("/?");
      if (end == 0) {
        return std::nullopt;  // no host
      }
      return end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
    }
  }
  return std::nullopt;
}

// What the request's Transfer-Encoding says of its body: none sent, chunked (the one coding we
// take), a coding we do not implement (501), or a list whose last coding is not chunked (400: the
// body's end cannot be told, and guessing it is how a second request is smuggled in after it).
enum class Framing { none, chunked, unsupported, malformed };

template <class Fields>
Framing framingOf(const Fields& fields) {
  const auto [first, last] = fields.equal_range(http::field::transfer_encoding);
  if (first == last) {
    return Framing::none;
  }
  std::vector<std::string_view> codings;
  for (auto it = first; it != last; ++it) {
    std::string_view rest = view(it->value());
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
        item.remove_prefix(1);
      }
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
        item.remove_suffix(1);
      }
      if (!item.empty()) {
        codings.push_back(item);
      }
    }
  }
  if (codings.empty()) {
    return Framing::malformed;
  }
  const auto isChunked = [](std::string_view coding) { return sameLetters(coding, "chunked"); };
  if (!isChunked(codings.back()) || std::count_if(codings.begin(), codings.end(), isChunked) > 1) {
    // A final coding other than chunked leaves the body's end unknown, unless it names a coding
    // we would not take anyway.
    return std::any_of(codings.begin(), codings.end(), isChunked) ? Framing::malformed : Framing::unsupported;
  }
  return codings.size() == 1 ? Framing::chunked : Framing::unsupported;
}

// Answers with no body whatever the request: informational, 204 and 304. They carry no
// Content-Length either.
bool bodiless(int status) {
  return status / 100 == 1 || status == 204 || status == 304;
}

}  // namespace

std::string decodePath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 && hex(target[i + 2]) >= 0) {
      out += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

// What stop() needs of a connection, whatever stream it runs on. Both calls post to the
// connection's loop and may be made from any thread.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void serverStopping() = 0;  // close now if idle; answer what is under way, then close
  virtual void closeNow() = 0;
  virtual void runQueued() = 0;  // on a worker: runs the handler and hands the answer back
};

// One event loop and the one thread that runs it. A loop never waits on the store, so a
// connection's steps all run on its loop's thread with no hand-off between threads.
struct EventLoop {
  net::io_context io{1};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::thread thread;
  std::shared_ptr<void> resident;  // what HttpHandlers::loopStarted gave it (loop thread only)
};

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  HttpServerSettings settings;
  HttpHandlers handlers;
  Metrics& metrics;

  std::vector<std::unique_ptr<EventLoop>> loops;  // fixed once serving
  std::unique_ptr<net::thread_pool> workers;      // run the handlers that may wait on the store
  std::size_t nextLoop = 0;                       // where the next connection goes (accept strand only)
  net::io_context acceptLoop{1};                  // the listening socket's own loop and thread
  std::optional<net::executor_work_guard<net::io_context::executor_type>> acceptWork;
  std::thread acceptThread;
  net::strand<net::io_context::executor_type> acceptStrand{net::make_strand(acceptLoop)};
  tcp::acceptor acceptor{acceptStrand};
  net::steady_timer acceptRetry{acceptStrand};
  std::unique_ptr<net::ssl::context> tls;
  int port = 0;

  std::atomic<bool> stopping{false};
  std::mutex stopMutex;
  bool stopped = false;

  // Every open connection, so that stop() can reach them; a connection removes itself when it goes.
  std::mutex sessionsMutex;
  std::condition_variable sessionsChanged;
  std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
  std::atomic<std::size_t> open{0};

  Impl(const HttpServerSettings& s, HttpHandlers h, Metrics& m)
      : settings(s), handlers(std::move(h)), metrics(m) {}

  void accept();
  void onAccept(const ErrorCode& ec, tcp::socket socket, EventLoop& loop);

  void stop(std::chrono::milliseconds drain);

  void event(const std::string& line) const {
    if (handlers.event) {
      handlers.event(line);
    }
  }

  void add(SessionBase* session, std::weak_ptr<SessionBase> handle) {
    std::lock_guard lock(sessionsMutex);
    sessions.emplace(session, std::move(handle));
  }

  void remove(SessionBase* session) {
    {
      std::lock_guard lock(sessionsMutex);
      sessions.erase(session);
    }
    open.fetch_sub(1);
    metrics.connectionClosed();
    sessionsChanged.notify_all();
  }

  std::vector<std::shared_ptr<SessionBase>> snapshot() {
    std::vector<std::shared_ptr<SessionBase>> out;
    std::lock_guard lock(sessionsMutex);
    for (auto& [raw, weak] : sessions) {
      if (auto s = weak.lock()) {
        out.push_back(std::move(s));
      }
    }
    return out;
  }

  // True once every connection is gone; false when `until` came first.
  bool waitForNoSessions(Clock::time_point until) {
    std::unique_lock lock(sessionsMutex);
    return sessionsChanged.wait_until(lock, until, [&] { return sessions.empty(); });
  }
};

namespace {

template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  Session(std::shared_ptr<HttpServer::Impl> server, EventLoop& loop, tcp::socket socket, std::string remote)
      : server_(std::move(server)),
        loop_(loop),
        stream_(makeStream(std::move(socket), *server_)),
        buffer_(server_->settings.maxHeaderBytes + kReadChunk),
        remote_(std::move(remote)) {}

  ~Session() override { server_->remove(this); }

  void start() {
    server_->add(this, this->shared_from_this());
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->begin(); });
  }

  void serverStopping() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] {
      self->stopping_ = true;
      if (self->state_ == State::idle || self->state_ == State::handshake) {
        self->close();
      }
    });
  }

  void closeNow() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->close(); });
  }

 private:
  enum class State { handshake, idle, head, body, handling, writing, closing, closed };

  static Stream makeStream(tcp::socket socket, HttpServer::Impl& server) {
    if constexpr (kTls) {
      return Stream(std::move(socket), *server.tls);
    } else {
      (void)server;
      return Stream(std::move(socket));
    }
  }

  beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }
  const HttpServerSettings& settings() const { return server_->settings; }

  void begin() {
    if constexpr (kTls) {
      state_ = State::handshake;
      tcp().expires_after(settings().headTimeout);
      stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](ErrorCode ec) {
        if (ec) {
          if (ec == beast::error::timeout) {
            self->server_->metrics.connectionTimedOut();
          }
          self->close();
          return;
        }
        self->waitForRequest();
      });
    } else {
      waitForRequest();
    }
  }

  // Between requests: the idle deadline runs until the first byte of the next one.
  void waitForRequest() {
    if (stopping_ || server_->stopping.load()) {
      close();
      return;
    }
    state_ = State::idle;
    parser_.reset();
    if (buffer_.size() > 0) {
      readHead();
      return;
    }
    buffer_.shrink_to_fit();
    tcp().expires_after(settings().idleTimeout);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = this->shared_from_this()](ErrorCode ec, std::size_t n) {
                              if (ec || self->state_ == State::closed) {
                                self->close();
                                return;
                              }
                              self->buffer_.commit(n);
                              self->readHead();
                            });
  }

  void readHead() {
    state_ = State::head;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(settings().maxHeaderBytes));
    parser_->body_limit(settings().maxBodyBytes);
    tcp().expires_after(settings().headTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](ErrorCode ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(const ErrorCode& ec) {
    if (ec) {
      failedRead(ec);
      return;
    }
    started_ = Clock::now();
    const auto& req = parser_->get();
    switch (framingOf(req)) {
      case Framing::unsupported:
        answerAndClose(501, "unsupported transfer encoding");
        return;
      case Framing::malformed:
        answerAndClose(400, "malformed transfer encoding");
        return;
      case Framing::none:
      case Framing::chunked:
        break;
    }
    if (req.version() >= 11 && req.count(http::field::host) != 1) {
      answerAndClose(400, "an HTTP/1.1 request needs exactly one Host header");
      return;
    }
    if (!originForm(view(req.target()))) {
      answerAndClose(400, "the request target must be a path");
      return;
    }
    if (parser_->is_done()) {
      dispatch();
      return;
    }
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      state_ = State::writing;
      interim_.emplace(http::status::continue_, req.version());
      tcp().expires_after(settings().writeTimeout);
      http::async_write(stream_, *interim_, [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
        self->interim_.reset();
        if (ec) {
          self->close();
          return;
        }
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    state_ = State::body;
    tcp().expires_after(settings().bodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                       if (ec) {
                         self->failedRead(ec);
                         return;
                       }
                       self->dispatch();
                     });
  }

  // A head or body that could not be read: answered when the client can still hear it.
  void failedRead(const ErrorCode& ec) {
    if (ec == http::error::header_limit) {
      answerAndClose(431, "request header too large");
    } else if (ec == http::error::body_limit) {
      answerAndClose(413, "body too large");
    } else if (ec == beast::error::timeout) {
      server_->metrics.connectionTimedOut();
      close();  // the stream has closed itself: there is no one to answer
    } else if (isHttpError(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message) {
      answerAndClose(400, "malformed request");
    } else {
      close();
    }
  }

  void dispatch() {
    state_ = State::handling;
    const auto& req = parser_->get();
    const std::string_view target = originForm(view(req.target())).value_or(std::string_view());
    path_ = decodePath(target);
    const std::size_t mark = target.find('?');
    headers_.clear();
    for (const auto& field : req) {
      headers_.push_back({view(field.name_string()), view(field.value())});
    }
    request_ = HttpRequest{view(req.method_string()),
                           path_,
                           view(req[http::field::authorization]),
                           remote_,
                           std::string_view(req.body()),
                           mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1),
                           headers_};
    const HttpHandlers& handlers = server_->handlers;
    client_ = handlers.clientAddress ? handlers.clientAddress(request_) : std::string();
    if (!client_.empty()) {
      request_.remoteAddress = client_;
    }
    if (handlers.answersInline && handlers.answersInline(request_)) {
      answer(call(request_));
      return;
    }
    if (handlers.handleAsync && takeAsync()) {
      return;
    }
    // The handler may wait on the store: a worker runs it (runQueued) and posts the answer back
    // to this connection's loop, which writes it.
    net::post(*server_->workers, [self = this->shared_from_this()] { self->runQueued(); });
  }

  // Offers the request to the non-blocking handler. Its answer comes back on this connection's
  // loop; until then the connection holds on to itself and counts as work of its loop, so a
  // stopping loop waits for the answer (or for stop() to give up on it) rather than dropping it.
  // An answer is taken only for the request it was made for: one that comes after the connection
  // closed, or once it has moved on to another request, is dropped.
  bool takeAsync() {
    HttpHandlers::Respond respond =
        [self = this->shared_from_this(), request = served_,
         loop = net::prefer(stream_.get_executor(), net::execution::outstanding_work.tracked)](
            HttpResponse response) {
          net::post(loop, [self, request, response = std::move(response)]() mutable {
            if (self->state_ == State::handling && self->served_ == request) {
              self->answer(std::move(response));
            }
          });
        };
    bool taken = false;
    if (!guarded([&] { taken = server_->handlers.handleAsync(request_, std::move(respond)); })) {
      answer(internalError());
      return true;
    }
    return taken;
  }

  // Runs the handler on a worker; the answer goes back to the connection's loop, which owns
  // the stream. Nothing on the loop touches the request meanwhile (its views stay valid): the
  // connection only waits, or is closed by a stop.
  void runQueued() override {
    if (abandoned_.load()) {
      return;  // closed at the end of a drain: no one is left to answer
    }
    HttpResponse response = call(request_);
    net::post(stream_.get_executor(),
              [self = this->shared_from_this(), response = std::move(response)]() mutable {
                if (self->state_ == State::handling) {
                  self->answer(std::move(response));
                }
              });
  }

  HttpResponse call(const HttpRequest& request) {
    HttpResponse response;
    if (!guarded([&] { response = server_->handlers.handle(request); })) {
      response = internalError();
    }
    return response;
  }

  // Runs a handler; one that throws is logged and false is returned, so the client gets a 500.
  template <class Work>
  bool guarded(Work&& work) {
    try {
      work();
      return true;
    } catch (const std::exception& e) {
      server_->event(std::string("request failed: ") + e.what());
    } catch (...) {
      server_->event("request failed: unknown exception");
    }
    return false;
  }

  static HttpResponse internalError() {
    HttpResponse response;
    response.status = 500;
    response.body = errorBody("internal error");
    return response;
  }

  // On the loop.
  void answer(HttpResponse response) {
    const auto& req = parser_->get();
    ++served_;
    const bool keepAlive = req.keep_alive() && !stopping_ && !server_->stopping.load() &&
                           served_ < settings().maxRequestsPerConnection;
    write(std::move(response), req.version(), req.method() == http::verb::head, keepAlive,
          view(req.method_string()), path_);
  }

  // Answers a request the server itself refuses, then closes.
  void answerAndClose(int status, const char* message) {
    HttpResponse response;
    response.status = status;
    response.body = errorBody(message);
    const bool haveHead = parser_ && parser_->is_header_done();
    if (haveHead) {
      const std::string_view target = view(parser_->get().target());
      path_ = decodePath(originForm(target).value_or(target));
    }
    write(std::move(response), haveHead ? parser_->get().version() : 11, false, false,
          haveHead ? view(parser_->get().method_string()) : std::string_view("-"),
          haveHead ? std::string_view(path_) : std::string_view("-"));
  }

  void write(HttpResponse response, unsigned version, bool headOnly, bool keepAlive, std::string_view method,
             std::string_view path) {
    state_ = State::writing;
    response_ = {};
    response_.version(version);
    response_.result(static_cast<unsigned>(response.status));
    response_.set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) {
      response_.set(name, value);
    }
    // On every answer, the API's included: types are never guessed from the bytes, and once a
    // browser has reached us over TLS it keeps to TLS.
    response_.set("X-Content-Type-Options", "nosniff");
    if constexpr (kTls) {
      response_.set(http::field::strict_transport_security, "max-age=31536000");
    }
    response_.keep_alive(keepAlive);
    // The body is sent from where it lies: this answer's own string, or the copy a served file
    // shares with every other answer sending it.
    ownBody_ = std::move(response.body);
    sharedBody_ = std::move(response.sharedBody);
    const std::string_view body = sharedBody_ ? std::string_view(*sharedBody_) : std::string_view(ownBody_);
    const std::size_t bytes = bodiless(response.status) ? 0 : body.size();
    if (bodiless(response.status)) {
      ownBody_.clear();
      sharedBody_.reset();
    } else if (headOnly) {
      response_.content_length(bytes);
    } else {
      response_.body() = http::span_body<const char>::value_type(body.data(), body.size());
      response_.content_length(bytes);
    }
    logMethod_ = method;
    logPath_ = path;
    logStatus_ = response.status;
    logBytes_ = bytes;
    tcp().expires_after(settings().writeTimeout);
    http::async_write(stream_, response_,
                      [self = this->shared_from_this(), keepAlive](ErrorCode ec, std::size_t) {
                        self->written(ec, keepAlive);
                      });
  }

  void written(const ErrorCode& ec, bool keepAlive) {
    const double seconds = started_ == Clock::time_point{}
                               ? 0.0
                               : std::chrono::duration<double>(Clock::now() - started_).count();
    started_ = {};
    if (server_->handlers.answered) {
      server_->handlers.answered(
          {client_.empty() ? remote_ : client_, logMethod_, logPath_, logStatus_, logBytes_, seconds});
    }
    client_.clear();
    response_ = {};
    ownBody_.clear();
    ownBody_.shrink_to_fit();
    sharedBody_.reset();
    if (ec) {
      if (ec == beast::error::timeout) {
        server_->metrics.connectionTimedOut();
      }
      close();
      return;
    }
    if (keepAlive) {
      waitForRequest();
    } else {
      linger();
    }
  }

  // Our side is done: say so, then read and drop what the client still sends until it hangs up.
  void linger() {
    state_ = State::closing;
    parser_.reset();
    ErrorCode ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    tcp().expires_after(kLinger);
    buffer_.consume(buffer_.size());
    discard();
  }

  void discard() {
    tcp().async_read_some(buffer_.prepare(kReadChunk),
                          [self = this->shared_from_this()](ErrorCode ec, std::size_t n) {
                            self->discarded_ += n;
                            if (ec || self->discarded_ > kDiscardLimit || self->state_ == State::closed) {
                              self->close();
                              return;
                            }
                            self->discard();
                          });
  }

  void close() {
    if (state_ == State::closed) {
      return;
    }
    state_ = State::closed;
    abandoned_ = true;
    ErrorCode ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().close();
  }

  std::shared_ptr<HttpServer::Impl> server_;
  EventLoop& loop_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::string remote_;
  std::string client_;  // who the request is from, when the handlers say (empty: the peer)
  State state_ = State::idle;
  std::atomic<bool> stopping_{false};   // the server is stopping: this is the last answer
  std::atomic<bool> abandoned_{false};  // closed; a queued handler call is skipped
  std::size_t served_ = 0;
  std::size_t discarded_ = 0;
  Clock::time_point started_{};

  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> interim_;  // 100 Continue
  http::response<http::span_body<const char>> response_;     // its body views one of the two below
  std::string ownBody_;
  std::shared_ptr<const std::string> sharedBody_;
  std::string path_;
  std::vector<HttpHeader> headers_;
  HttpRequest request_;

  // The answer being written, for the access log once it is out.
  std::string_view logMethod_;
  std::string_view logPath_;
  int logStatus_ = 0;
  std::size_t logBytes_ = 0;
};

}  // namespace

void HttpServer::Impl::accept() {
  EventLoop& loop = *loops[nextLoop];
  nextLoop = (nextLoop + 1) % loops.size();
  // The loop's own executor, no strand: its one thread runs the connection's steps in turn.
  acceptor.async_accept(loop.io, [self = shared_from_this(), &loop](const ErrorCode& ec, tcp::socket socket) {
    self->onAccept(ec, std::move(socket), loop);
  });
}

void HttpServer::Impl::onAccept(const ErrorCode& ec, tcp::socket socket, EventLoop& loop) {
  if (stopping.load() || ec == net::error::operation_aborted) {
    return;
  }
  if (ec) {
    // Out of descriptors, most likely: pause instead of spinning on the same failure.
    event("cannot accept a connection: " + ec.message());
    acceptRetry.expires_after(kAcceptRetry);
    acceptRetry.async_wait([self = shared_from_this()](const ErrorCode& waited) {
      if (!waited && !self->stopping.load()) {
        self->accept();
      }
    });
    return;
  }
  ErrorCode ignored;
  if (open.load() >= settings.maxConnections) {
    socket.close(ignored);
    metrics.connectionRejected();
    accept();
    return;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  const auto remote = socket.remote_endpoint(ignored);
  std::string address = ignored ? std::string() : remote.address().to_string();
  open.fetch_add(1);
  metrics.connectionOpened();
  if (tls) {
    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(shared_from_this(), loop,
                                                                    std::move(socket), std::move(address))
        ->start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(shared_from_this(), loop, std::move(socket),
                                                 std::move(address))
        ->start();
  }
  accept();
}

void HttpServer::Impl::stop(std::chrono::milliseconds drain) {
  {
    std::lock_guard lock(stopMutex);
    if (stopped) {
      return;
    }
    stopped = true;
  }
  stopping = true;
  net::post(acceptStrand, [self = shared_from_this()] {
    ErrorCode ignored;
    self->acceptor.close(ignored);
    self->acceptRetry.cancel();
  });
  for (const auto& session : snapshot()) {
    session->serverStopping();
  }
  if (!waitForNoSessions(Clock::now() + drain)) {
    for (const auto& session : snapshot()) {
      session->closeNow();
    }
  }
  // Handlers already running finish (a write handed to the store completes); those still queued
  // belong to closed connections and are skipped.
  workers->join();
  // What the loops keep for the handlers goes, on each loop's thread, now that no connection
  // is left to use it.
  for (const auto& loop : loops) {
    net::post(loop->io, [raw = loop.get()] { raw->resident.reset(); });
  }
  // With no work guard the threads return once the last connection and the acceptor have
  // unwound; a connection that will not is cut off with its loop.
  acceptWork.reset();
  for (const auto& loop : loops) {
    loop->work.reset();
  }
  if (!waitForNoSessions(Clock::now() + kUnwindBound)) {
    event("connections still open after the drain; stopping regardless");
    for (const auto& loop : loops) {
      loop->io.stop();
    }
    acceptLoop.stop();
  }
  for (const auto& loop : loops) {
    loop->thread.join();
  }
  acceptThread.join();
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  try {
    stop(std::chrono::milliseconds(0));
  } catch (const std::exception& e) {
    // A destructor must not throw; a thread that cannot be joined at exit is worth one line.
    std::fprintf(stderr, "candyworks-cloud: stopping the HTTP server failed: %s\n", e.what());
  }
}

int HttpServer::port() const {
  return impl_->port;
}

void HttpServer::stop(std::chrono::milliseconds drain) {
  if (impl_) {
    impl_->stop(drain);
  }
}

std::unique_ptr<HttpServer> HttpServer::start(const HttpServerSettings& settings, HttpHandlers handlers,
                                              Metrics& metrics, std::string* error) {
  auto impl = std::make_shared<Impl>(settings, std::move(handlers), metrics);
  const std::string where = settings.host + ":" + std::to_string(settings.port);

  if (!settings.tlsCertFile.empty()) {
    try {
      impl->tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
      impl->tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                             net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                             net::ssl::context::no_tlsv1_1);
      impl->tls->use_certificate_chain_file(settings.tlsCertFile);
      impl->tls->use_private_key_file(settings.tlsKeyFile, net::ssl::context::pem);
    } catch (const std::exception&) {
      *error = "cannot load the TLS certificate " + settings.tlsCertFile + " or key " + settings.tlsKeyFile;
      return nullptr;
    }
  }

  ErrorCode ec;
  tcp::resolver resolver(impl->acceptLoop);
  const auto endpoints =
      resolver.resolve(settings.host, std::to_string(settings.port), tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) {
    *error = "cannot listen on " + where + " (" + (ec ? ec.message() : "no such address") + ")";
    return nullptr;
  }
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  tcp::acceptor& acceptor = impl->acceptor;
  // SO_REUSEADDR so a restarted service can bind at once; deliberately not SO_REUSEPORT, which
  // would let a second instance share the port unnoticed.
  if (acceptor.open(endpoint.protocol(), ec) || acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
      acceptor.bind(endpoint, ec) || acceptor.listen(kListenBacklog, ec)) {
    *error = "cannot listen on " + where + " (" + ec.message() + ")";
    return nullptr;
  }
  impl->port = acceptor.local_endpoint(ec).port();

  impl->workers =
      std::make_unique<net::thread_pool>(static_cast<std::size_t>(std::max(1, settings.workerThreads)));
  for (int i = 0; i < std::max(1, settings.ioThreads); ++i) {
    auto loop = std::make_unique<EventLoop>();
    loop->work.emplace(loop->io.get_executor());
    EventLoop* raw = loop.get();
    loop->thread = std::thread([raw, started = impl->handlers.loopStarted] {
      if (started) {
        raw->resident = started(raw->io);
      }
      raw->io.run();
      raw->resident.reset();
    });
    impl->loops.push_back(std::move(loop));
  }
  impl->acceptWork.emplace(impl->acceptLoop.get_executor());
  impl->accept();
  impl->acceptThread = std::thread([raw = impl.get()] { raw->acceptLoop.run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

}  // namespace cloud
