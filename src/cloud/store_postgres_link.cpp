/*
 * Drives libpq's non-blocking calls with poll, so that each wait for the server ends at the
 * caller's deadline. Sending and receiving share one wait helper, and the statement calls queue
 * their request, flush it and then collect results until libpq reports the end. The link hands out
 * its session only while that is idle; otherwise it closes it and has a separate thread open the
 * next, passing it back through a mutex-guarded Pending.
 */
#include "cloud/store_postgres_link.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace cloud {

namespace {

// Until `conn`'s socket is ready for `events`; false when the deadline passes first.
bool waitForSocket(PGconn* conn, short events, PgDeadline deadline) {
  for (;;) {
    // Rounded up, so that 0.3 ms left polls for 1 ms; cut to 0 it would count as passed too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PgClock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd fd{PQsocket(conn), events, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready > 0) {
      return true;
    }
    // After a signal, or a poll that ran out, the loop works out the time left again, so
    // interruptions never extend the deadline.
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

// Reads on to the closing nullptr even though one result is kept, because libpq takes no new
// statement before that. On a timeout *result may already hold an earlier result, which the caller
// still has to clear.
PgWait lastResult(PGconn* conn, PgDeadline deadline, PGresult** result) {
  *result = nullptr;
  if (PgWait w = pgFlush(conn, deadline); w != PgWait::ok) {
    return w;
  }
  for (;;) {
    PGresult* next = nullptr;
    if (PgWait w = pgNextResult(conn, deadline, &next); w != PgWait::ok) {
      return w;
    }
    if (next == nullptr) {
      return *result != nullptr ? PgWait::ok : PgWait::failed;
    }
    PQclear(*result);
    *result = next;
  }
}

}  // namespace

PgWait pgFlush(PGconn* conn, PgDeadline deadline) {
  for (;;) {
    const int left = PQflush(conn);
    if (left == 0) {
      return PgWait::ok;
    }
    if (left < 0) {
      return PgWait::failed;
    }
    // Reading too, as libpq asks: a server blocked on sending its answers reads no more.
    if (!waitForSocket(conn, POLLOUT | POLLIN, deadline)) {
      return PgWait::timedOut;
    }
    if (PQconsumeInput(conn) == 0) {
      return PgWait::failed;
    }
  }
}

PgWait pgNextResult(PGconn* conn, PgDeadline deadline, PGresult** result) {
  *result = nullptr;
  while (PQisBusy(conn) != 0) {
    const int unsent = PQflush(conn);
    if (unsent < 0) {
      return PgWait::failed;
    }
    // POLLOUT is asked for only with bytes unsent: a socket is nearly always writable, so poll
    // would otherwise return at once and the loop would spin.
    if (!waitForSocket(conn, static_cast<short>(POLLIN | (unsent > 0 ? POLLOUT : 0)), deadline)) {
      return PgWait::timedOut;
    }
    if (PQconsumeInput(conn) == 0) {
      return PgWait::failed;
    }
  }
  *result = PQgetResult(conn);
  return PgWait::ok;
}

PgWait pgExec(PGconn* conn, const char* sql, int count, const char* const* values, PgDeadline deadline,
              PGresult** result) {
  *result = nullptr;
  const int sent = count == 0 ? PQsendQuery(conn, sql)
                              : PQsendQueryParams(conn, sql, count, nullptr, values, nullptr, nullptr, 0);
  return sent == 1 ? lastResult(conn, deadline, result) : PgWait::failed;
}

PgWait pgPrepare(PGconn* conn, const char* name, const char* sql, int params, PgDeadline deadline,
                 PGresult** result) {
  *result = nullptr;
  return PQsendPrepare(conn, name, sql, params, nullptr) == 1 ? lastResult(conn, deadline, result)
                                                              : PgWait::failed;
}

PgLink::~PgLink() {
  // Still joinable means no get() collected this connect, so its session is closed here; after the
  // join, pending_ needs no lock.
  if (thread_.joinable()) {
    thread_.join();
    PQfinish(pending_->session.conn);
  }
  PQfinish(session_.conn);
}

void PgLink::adopt(PgSession session) {
  drop();
  session_ = std::move(session);
}

void PgLink::drop() {
  // Non-blocking: the goodbye goes into the socket buffer (or nowhere) and the socket closes.
  PQfinish(session_.conn);
  session_ = {};
}

PGconn* PgLink::get(PgDeadline deadline, std::string* error) {
  if (session_.conn != nullptr) {
    if (PQstatus(session_.conn) == CONNECTION_OK && PQpipelineStatus(session_.conn) == PQ_PIPELINE_OFF &&
        PQtransactionStatus(session_.conn) == PQTRANS_IDLE) {
      return session_.conn;
    }
    drop();  // broken, or left mid-statement: either way not fit for the next batch
  }
  // A joinable thread is a connect that an earlier call stopped waiting for; this call waits on it
  // instead of starting a second.
  if (!thread_.joinable()) {
    pending_ = std::make_shared<Pending>();
    thread_ = std::thread([pending = pending_, opener = opener_] {
      std::string why;
      PgSession session = opener(&why);
      std::lock_guard lock(pending->mutex);
      pending->session = std::move(session);
      pending->error = std::move(why);
      pending->finished = true;
      pending->done.notify_all();
    });
  }
  {
    std::unique_lock lock(pending_->mutex);
    if (!pending_->done.wait_until(lock, deadline, [&] { return pending_->finished; })) {
      *error = "no connection to PostgreSQL within the store timeout (still trying)";
      return nullptr;
    }
  }
  thread_.join();
  // If the opener failed, conn is null and the error says why; with the thread joined, the next
  // call starts a fresh connect.
  session_ = std::move(pending_->session);
  *error = std::move(pending_->error);
  pending_.reset();
  return session_.conn;
}

}  // namespace cloud
