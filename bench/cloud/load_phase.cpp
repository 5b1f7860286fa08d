/*
 * Drives HTTP/1.1 reads or writes against a service on the loopback address and measures how they
 * are answered. runPhase() splits the connections among Worker threads, waits until each has
 * finished connecting, starts the clock and at the end merges their tallies. A Worker runs an
 * epoll loop in which a connection carries one request at a time: startRequest() claims an account
 * and sends, readable() collects the answer, and handleAnswers() settles the account and starts
 * the next request. A claimed account is released either there or in failInFlight(). Workers share
 * only the account book and the fields of Shared.
 */
#include "load_phase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud/crypto.h"

namespace cloud::load {

namespace {

using Clock = std::chrono::steady_clock;

// A slot that outlives its socket: after a close, open() puts a new socket into the same slot.
// `out` must stay unchanged until `sent` reaches its size, and `in` keeps a partial answer between
// reads. `account` and `version` describe the latest request.
struct Connection {
  int fd = -1;
  bool connecting = false;
  bool inFlight = false;
  bool retired = false;   // closed for good (timed out, or could not connect)
  bool answered = false;  // got at least one answer
  std::string out;
  std::size_t sent = 0;
  std::string in;
  std::size_t account = 0;
  std::uint32_t version = 0;
  Clock::time_point started{};
};

// What one thread counted; merged into the phase's result at the end.
struct Tally {
  PhaseResult result;
  Clock::time_point lastAnswer{};
};

// `start` and `deadline` are plain fields. runPhase() writes them before the release store to
// `go`, and workers read them only after their acquire load has seen it, so that order must stay.
struct Shared {
  int port = 0;
  AccountBook* book = nullptr;
  const PhaseSpec* plan = nullptr;
  std::atomic<long long> budget{0};
  std::atomic<std::size_t> nextSweep{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point start{};
  Clock::time_point deadline{};
};

struct Response {
  int status = 0;
  std::size_t headerBytes = 0;
  std::size_t bodyBytes = 0;
  bool close = false;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The head of a complete-headers response in `in`, or nothing yet. Sets *bad when the service
// sent something this client cannot frame (no Content-Length).
std::optional<Response> parseHead(const std::string& in, bool* bad) {
  // An incomplete head returns nothing and leaves *bad as it was, so the caller has to set it to
  // false first.
  const std::size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) {
    return std::nullopt;
  }
  Response r;
  r.headerBytes = end + 4;
  const std::string_view head(in.data(), end);
  // "HTTP/1.1 200" is 12 characters long, with the status at offsets 9 to 11.
  if (head.size() < 12 || head.substr(0, 5) != "HTTP/") {
    *bad = true;
    return std::nullopt;
  }
  r.status = std::atoi(std::string(head.substr(9, 3)).c_str());
  bool framed = false;
  // `pos` stands on the line break before the header to be read. The blank line is not part of
  // `head`, so the last header finds no further break and takes the rest of the text.
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos) {
    const std::size_t next = head.find("\r\n", pos + 2);
    const std::string_view line =
        head.substr(pos + 2, next == std::string_view::npos ? next : next - pos - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
      }
      if (equalsIgnoringCase(name, "content-length")) {
        r.bodyBytes = static_cast<std::size_t>(std::strtoull(std::string(value).c_str(), nullptr, 10));
        framed = true;
      } else if (equalsIgnoringCase(name, "connection") && equalsIgnoringCase(value, "close")) {
        r.close = true;
      }
    }
    pos = next;
  }
  if (!framed) {
    *bad = true;
    return std::nullopt;
  }
  return r;
}

class Worker {
 public:
  // The low bit is forced on because nextRandom() is a xorshift generator: from a zero state it
  // would return zero forever.
  Worker(Shared& shared, int connections, std::uint64_t seed)
      : shared_(shared),
        book_(*shared.book),
        spec_(*shared.plan),
        connections_(static_cast<std::size_t>(connections)),
        random_(seed | 1) {}

  void run() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      open(i);
    }
    waitConnected(Clock::now() + std::chrono::seconds(60));
    // Counted even when some connections failed, since runPhase() waits for one count per worker
    // and would otherwise never give the start signal.
    ++shared_.ready;
    while (!shared_.go.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i].fd >= 0 && !connections_[i].connecting) {
        startRequest(i);
      }
    }
    loop();
    for (Connection& c : connections_) {
      if (c.fd >= 0) {
        ::close(c.fd);
      }
      if (c.answered) {
        ++tally_.result.answeredConnections;
      }
    }
    ::close(epoll_);
  }

  Tally& tally() { return tally_; }

 private:
  std::uint64_t nextRandom() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    return random_;
  }

  void problem(const std::string& what) {
    if (tally_.result.firstProblem.empty()) {
      tally_.result.firstProblem = what;
    }
  }

  void open(std::size_t i) {
    Connection& c = connections_[i];
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      problem(std::string("socket: ") + std::strerror(errno));
      c.retired = true;
      return;
    }
    // Without this, Nagle's algorithm could hold back the last small piece of a request until
    // earlier data is acknowledged, and that wait would be counted as service latency.
    int yes = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(shared_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    c.connecting = true;
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      problem(std::string("connect: ") + std::strerror(errno));
      retire(i);
      return;
    }
    // A non-blocking connect reports its end as writability, whether it worked or not;
    // finishConnect() then asks which. ADD is right for reopened slots too, because closing the
    // old descriptor took it out of the epoll set.
    watch(i, EPOLLOUT, EPOLL_CTL_ADD);
  }

  void watch(std::size_t i, std::uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    // Events carry the slot's index, not the descriptor, so the handler reaches the connection's
    // state directly.
    e.data.u64 = i;
    epoll_ctl(epoll_, op, connections_[i].fd, &e);
  }

  // Gives the slot up for the rest of the phase. It does not settle a request in flight, so
  // failInFlight() has to run first; otherwise the account would stay claimed and loop() would
  // wait for an answer that cannot come.
  void retire(std::size_t i) {
    Connection& c = connections_[i];
    if (c.fd >= 0) {
      ::close(c.fd);
    }
    c.fd = -1;
    c.retired = true;
    c.connecting = false;
  }

  // Finishes a non-blocking connect; true once the connection can carry requests.
  bool finishConnect(std::size_t i) {
    Connection& c = connections_[i];
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      problem(std::string("connect: ") + std::strerror(error));
      ++tally_.result.errors;
      retire(i);
      return false;
    }
    c.connecting = false;
    // A connected socket is nearly always writable, so keeping EPOLLOUT in this level-triggered
    // set would wake the loop constantly.
    watch(i, EPOLLIN, EPOLL_CTL_MOD);
    return true;
  }

  // Runs before the start signal and sends no request; run() does that once `go` is set. The 50 ms
  // wait keeps `until` checked even when no event arrives.
  void waitConnected(Clock::time_point until) {
    std::vector<epoll_event> events(256);
    auto pending = [&] {
      return std::any_of(connections_.begin(), connections_.end(),
                         [](const Connection& c) { return c.connecting; });
    };
    while (pending() && Clock::now() < until) {
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
      for (int k = 0; k < n; ++k) {
        const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
        if (connections_[i].connecting) {
          finishConnect(i);
        }
      }
    }
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i].connecting) {
        problem("a connection was not accepted within 60 s");
        ++tally_.result.errors;
        retire(i);
      }
    }
  }

  // True means that no new request may start; those in flight still run to an answer or a timeout.
  // A sweep ignores time and budget and ends once the shared counter has passed the last account.
  bool stopping() const {
    if (spec_.sweep) {
      return shared_.nextSweep.load(std::memory_order_relaxed) >= book_.size();
    }
    return Clock::now() >= shared_.deadline || shared_.budget.load(std::memory_order_relaxed) <= 0;
  }

  // In a sweep the shared counter hands each index to one worker, and an index whose account is
  // held is passed over. Otherwise accounts are drawn at random until a claim succeeds, with 1000
  // tries as the bound.
  std::optional<std::size_t> pickAccount() {
    if (spec_.sweep) {
      for (std::size_t index = shared_.nextSweep++; index < book_.size(); index = shared_.nextSweep++) {
        if (book_.claim(index)) {
          return index;
        }
      }
      return std::nullopt;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::size_t index = nextRandom() % book_.size();
      if (book_.claim(index)) {
        return index;
      }
    }
    return std::nullopt;
  }

  void startRequest(std::size_t i) {
    Connection& c = connections_[i];
    // fetch_sub returns the value before the subtraction, so when two workers race for a budget of
    // 1 they see 1 and 0, and only the first sends. A sweep never reaches the subtraction.
    if (stopping() || (!spec_.sweep && shared_.budget.fetch_sub(1, std::memory_order_relaxed) <= 0)) {
      return;
    }
    const std::optional<std::size_t> account = pickAccount();
    if (!account) {
      if (!spec_.sweep) {
        problem("no free account for a request");
      }
      return;
    }
    c.account = *account;
    const std::string uid = AccountBook::uidOf(c.account);
    c.out.clear();
    if (spec_.operation == Operation::write) {
      // Numbers sent without a clean answer are not used again: acked 5 with unsure 1 gives 7, so
      // check() can tell a late version 6 from this write.
      c.version = book_.nextVersion(c.account);
      const std::string body = book_.bodyOf(c.account, c.version);
      c.out = "PUT /v1/data/users/" + uid + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
              book_.tokenOf(c.account) +
              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body;
    } else {
      c.out = "GET /v1/data/users/" + uid + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
              book_.tokenOf(c.account) + "\r\n\r\n";
    }
    c.sent = 0;
    c.inFlight = true;
    // Taken after the body is built and before the first byte goes out, so latency includes
    // waiting for socket buffer space but not the client's own preparation.
    c.started = Clock::now();
    send(i);
  }

  void send(std::size_t i) {
    Connection& c = connections_[i];
    while (c.sent < c.out.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; by default SIGPIPE
      // would end the whole process.
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) {
        // The kernel's buffer is full: loop() calls send() again when there is room, and `sent`
        // says where to go on. EPOLLIN stays on so that an early answer or a close is noticed
        // meanwhile.
        watch(i, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
        return;
      }
      if (n <= 0) {
        broken(i, std::string("send: ") + std::strerror(errno));
        return;
      }
      c.sent += static_cast<std::size_t>(n);
    }
    watch(i, EPOLLIN, EPOLL_CTL_MOD);
  }

  // The request in flight on connection i ended without an answer.
  void failInFlight(std::size_t i, const std::string& why) {
    // An idle connection has no account to settle, so broken() may call this in either case and no
    // error is counted for it.
    Connection& c = connections_[i];
    if (!c.inFlight) {
      return;
    }
    c.inFlight = false;
    ++tally_.result.errors;
    problem(why);
    // The book must be updated before the release, because the next holder of the account reads
    // this state to choose a version or check a body.
    if (spec_.operation == Operation::write) {
      book_.unsure(c.account, c.version);
    }
    book_.release(c.account);
  }

  void broken(std::size_t i, const std::string& why) {
    failInFlight(i, why);
    Connection& c = connections_[i];
    ::close(c.fd);
    c.fd = -1;
    // Leftover bytes belong to the old connection and would be parsed as the start of the next
    // one's answer.
    c.in.clear();
    if (!stopping()) {
      open(i);  // a fresh connection carries on; its requests start once it is up
    }
  }

  void readable(std::size_t i) {
    Connection& c = connections_[i];
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.in.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        break;
      }
      // Closed by the service (or reset): whatever was complete is still handled first.
      const int fd = c.fd;
      handleAnswers(i);
      if (c.fd == fd) {
        broken(i, c.inFlight ? "the service closed a connection with a request in flight"
                             : "the service closed an idle connection");
      }
      return;
    }
    handleAnswers(i);
  }

  void handleAnswers(std::size_t i) {
    Connection& c = connections_[i];
    bool bad = false;
    const std::optional<Response> head = parseHead(c.in, &bad);
    if (bad) {
      broken(i, "an answer this client cannot frame");
      return;
    }
    // Only part of the answer is here. The bytes stay in c.in and parsing starts again from the
    // head when more arrive.
    if (!head || c.in.size() < head->headerBytes + head->bodyBytes) {
      return;
    }
    if (!c.inFlight) {
      broken(i, "an answer to no request");
      return;
    }
    // Read before the book is consulted, so that regenerating bodies in check() does not add to
    // the measured latency.
    const auto now = Clock::now();
    // A view into c.in, so the erase below has to wait until the check and any problem text are
    // done with it.
    const std::string_view body(c.in.data() + head->headerBytes, head->bodyBytes);
    c.inFlight = false;
    c.answered = true;
    tally_.lastAnswer = now;
    const auto what = [&] {
      return (spec_.operation == Operation::write ? "PUT users/" : "GET users/") +
             AccountBook::uidOf(c.account);
    };
    // An error status does not prove that a write was left undone, so its version becomes unsure
    // and a later read may show either body.
    if (head->status != 200) {
      ++tally_.result.errors;
      problem(what() + " answered " + std::to_string(head->status) + ": " + std::string(body.substr(0, 200)));
      if (spec_.operation == Operation::write) {
        book_.unsure(c.account, c.version);
      }
    } else if (spec_.operation == Operation::write) {
      book_.acknowledged(c.account, c.version);
      ++tally_.result.ok;
      tally_.result.latency.record(std::chrono::duration<double, std::micro>(now - c.started).count());
    } else if (!spec_.checkBodies || book_.check(c.account, body)) {
      ++tally_.result.ok;
      tally_.result.latency.record(std::chrono::duration<double, std::micro>(now - c.started).count());
    } else {
      ++tally_.result.mismatches;
      problem(what() + " returned " + std::to_string(body.size()) + " bytes (" +
              std::string(body.substr(0, 24)) + "...) that are not its last acknowledged write");
    }
    // Comes after the book is updated and before startRequest(), which may draw the same account
    // again.
    book_.release(c.account);
    c.in.erase(0, head->headerBytes + head->bodyBytes);
    // The service announced the close, so this is no error. The replacement connection gets its
    // first request from loop() once it is up.
    if (head->close) {
      ::close(c.fd);
      c.fd = -1;
      c.in.clear();
      if (!stopping()) {
        open(i);
      }
      return;
    }
    startRequest(i);
  }

  // Bounds how long the phase can run on after stopping: a request past the limit is failed and
  // its connection retired, so a late answer cannot be taken for that of another request.
  // Connections still being set up are dropped only when the phase is ending.
  void expireRequests(Clock::time_point now) {
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(spec_.requestTimeout));
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = connections_[i];
      if (c.inFlight && now - c.started > limit) {
        failInFlight(i, "a request got no answer within " +
                            std::to_string(static_cast<int>(spec_.requestTimeout)) + " s");
        retire(i);
      } else if (c.connecting && !c.retired && now - shared_.start > limit && stopping()) {
        retire(i);
      }
    }
  }

  // Ends when no new request may start and no connection is in flight or connecting. The 20 ms
  // wait lets the deadline and the request timeouts be noticed when no events come.
  void loop() {
    std::vector<epoll_event> events(512);
    auto lastSweep = Clock::now();
    for (;;) {
      if (stopping() && std::none_of(connections_.begin(), connections_.end(),
                                     [](const Connection& c) { return c.inFlight || c.connecting; })) {
        break;
      }
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
      for (int k = 0; k < n; ++k) {
        const epoll_event& e = events[static_cast<std::size_t>(k)];
        const std::size_t i = e.data.u64;
        Connection& c = connections_[i];
        if (c.fd < 0) {
          continue;
        }
        if (c.connecting) {
          if (finishConnect(i)) {
            startRequest(i);
          }
          continue;
        }
        if ((e.events & EPOLLOUT) != 0 && c.inFlight && c.sent < c.out.size()) {
          send(i);
        }
        // epoll reports EPOLLHUP and EPOLLERR without being asked. They go to readable() as well,
        // where recv() returns the end of the stream or the error.
        if (c.fd >= 0 && (e.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
          readable(i);
        }
      }
      const auto now = Clock::now();
      if (now - lastSweep > std::chrono::milliseconds(100)) {
        lastSweep = now;
        expireRequests(now);
      }
    }
  }

  Shared& shared_;
  AccountBook& book_;
  const PhaseSpec& spec_;
  std::vector<Connection> connections_;
  std::uint64_t random_;
  int epoll_ = -1;
  Tally tally_;
};

}  // namespace

// Each connection holds at most one account, so one more account than connections means that some
// account is free at any moment: 100 connections need at least 101 accounts. A smaller book is
// refused before a socket is opened.
PhaseResult runPhase(int port, AccountBook& book, const PhaseSpec& plan) {
  PhaseResult result;
  if (book.size() <= static_cast<std::size_t>(plan.connections)) {
    result.firstProblem = "needs more accounts than connections, so that no two requests share one";
    result.errors = 1;
    return result;
  }
  Shared shared;
  shared.port = port;
  shared.book = &book;
  shared.plan = &plan;
  shared.budget = plan.maxRequests;
  // No more threads than connections, so each worker gets at least one. plan.connections must be 1
  // or more, since std::clamp needs its lower bound not to exceed the upper.
  const int threads = std::clamp(plan.threads, 1, plan.connections);
  std::vector<std::unique_ptr<Worker>> workers;
  const Bytes seed = randomBytes(8 * static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // The remainder goes to the first workers: 10 connections on 4 threads become 3, 3, 2 and 2.
    const int share = plan.connections / threads + (t < plan.connections % threads ? 1 : 0);
    std::uint64_t s = 0;
    std::memcpy(&s, seed.data() + 8 * t, sizeof s);
    workers.push_back(std::make_unique<Worker>(shared, share, s));
  }
  // The clock starts once every connection is up, far in the future until then.
  shared.deadline = Clock::time_point::max();
  std::vector<std::thread> running;
  for (auto& w : workers) {
    running.emplace_back([&w] { w->run(); });
  }
  while (shared.ready.load() < threads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  shared.start = Clock::now();
  shared.deadline =
      shared.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan.seconds));
  shared.go.store(true, std::memory_order_release);
  for (std::thread& t : running) {
    t.join();
  }
  // The measured time runs to the last answer, not to the deadline: if a 10 s phase gets its last
  // answer after 10.3 s, `seconds` is 10.3. With no answer at all it is 0, so a rate computed from
  // it has to allow for that.
  Clock::time_point last = shared.start;
  for (auto& w : workers) {
    const PhaseResult& part = w->tally().result;
    result.ok += part.ok;
    result.errors += part.errors;
    result.mismatches += part.mismatches;
    result.answeredConnections += part.answeredConnections;
    result.latency.merge(part.latency);
    if (result.firstProblem.empty()) {
      result.firstProblem = part.firstProblem;
    }
    last = std::max(last, w->tally().lastAnswer);
  }
  result.seconds = std::chrono::duration<double>(last - shared.start).count();
  return result;
}

}  // namespace cloud::load
