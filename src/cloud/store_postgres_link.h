#pragma once
// A PostgreSQL connection held to deadlines, for the PostgreSQL store's lanes.
//
// A server that stops answering without closing its sockets (frozen, swapped out, a disk that
// hangs every flush) leaves libpq's blocking calls waiting for ever: TCP keepalives and
// tcp_user_timeout do not help, since the server's kernel still acknowledges every packet, and
// a cancel request never reaches a server that does not run. So every call here waits on the
// socket itself, never past a deadline, and a connection that misses one is given up (closed;
// its backend ends once the server runs again). A new one is opened on a thread of its own, so
// that the lane can answer its requests at their deadline while the connect goes on; the next
// batch picks up what it brought.
//
// Threads: a PgLink belongs to one lane thread; only its connect thread runs beside it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct pg_conn;
struct pg_result;

namespace cloud {

using PgClock = std::chrono::steady_clock;
using PgDeadline = PgClock::time_point;

enum class PgWait {
  ok,
  timedOut,  // the deadline passed first: the connection is in an unknown state, give it up
  failed,    // the connection broke
};

// Sends what libpq holds for the server.
PgWait pgFlush(pg_conn* conn, PgDeadline deadline);
// The next result (nullptr at the end of a statement's results), once it has arrived.
PgWait pgNextResult(pg_conn* conn, PgDeadline deadline, pg_result** result);
// Runs `sql` (with text parameters, none when `count` is 0) outside pipeline mode; *result is
// the last result it produced, for the caller to clear.
PgWait pgExec(pg_conn* conn, const char* sql, int count, const char* const* values, PgDeadline deadline,
              pg_result** result);
// Prepares statement `name`; *result as above.
PgWait pgPrepare(pg_conn* conn, const char* name, const char* sql, int params, PgDeadline deadline,
                 pg_result** result);

// A connection ready for the store's statements, and the server process that serves it.
struct PgSession {
  pg_conn* conn = nullptr;
  // "pid@start": the backend's process id and start time, unique on a server (and, in a
  // cluster, across its servers), so that the store can tell whether it still runs.
  std::string backend;
};

class PgLink {
 public:
  // Opens and prepares a session (blocking, bounded by its own connect timeout); on failure
  // returns a session without a connection and says why.
  using Opener = std::function<PgSession(std::string* error)>;

  explicit PgLink(Opener opener) : opener_(std::move(opener)) {}
  ~PgLink();  // waits for a connect under way (bounded by its timeout), closes both
  PgLink(const PgLink&) = delete;
  PgLink& operator=(const PgLink&) = delete;

  // Takes a session opened elsewhere (at start-up).
  void adopt(PgSession session);
  // The connection, idle and ready for statements; nullptr and why when there is none by
  // `deadline` (a connect then goes on in the background for the next call).
  pg_conn* get(PgDeadline deadline, std::string* error);
  // The backend of the connection in use ("" when none).
  const std::string& backend() const { return session_.backend; }
  // Gives the connection up: closes it without waiting on the server.
  void drop();

 private:
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    PgSession session;
    std::string error;
  };

  Opener opener_;
  PgSession session_;
  std::shared_ptr<Pending> pending_;  // the connect under way, with thread_
  std::thread thread_;
};

}  // namespace cloud
