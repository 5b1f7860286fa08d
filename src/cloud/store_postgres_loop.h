#pragma once
// The PostgreSQL store's reads on an event loop's own connection.
//
// Each event loop holds a connection of its own, in non-blocking pipeline mode, its socket
// watched by the loop: a read made on the loop is written into that connection and its answer
// taken by the loop when the socket says it has come, with no other thread involved. Every read
// is its own statement and Sync, so one that fails spoils no other; reads made in one turn of the
// loop leave in one send.
//
// The same promises as the shared lanes (store_postgres_link.h): a read the server has not
// answered by its deadline gets a timeout (503), and the connection is given up, since what it
// still holds is in an unknown state; the reads behind it go to the shared lanes with the time
// they have left. A new connection is opened on a helper thread and handed to the loop, which
// never waits on a connect; until it is there (and while the server is away), the loop's reads
// go to the shared lanes, which have their own deadlines. A connection that broke sends its
// reads there too, where they get a fresh try.
//
// Threads: everything on the loop's thread, but for the connect, which runs on a thread of its
// own and hands its connection over by posting to the loop.

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/store.h"
#include "cloud/store_postgres_link.h"

namespace cloud {

// One read on a loop's connection, and where it is answered.
struct PgLoopRead {
  enum class Kind { record, account, owner };
  Kind kind = Kind::record;
  std::string key;  // the record's path (record), the uid (account)
  Bytes hash;       // the token hash (owner)
  PgDeadline posted{};
  Store::RecordDone text;    // record, owner
  Store::AccountDone bytes;  // account
};

class PgLoopReader : public std::enable_shared_from_this<PgLoopReader> {
 public:
  // Opens a session ready for the store's statements (blocking; runs on the helper thread).
  using Opener = std::function<PgSession(std::string* error)>;
  // Hands a read to the shared lanes, with its original hand-in time.
  using Fallback = std::function<void(PgLoopRead&& read)>;

  PgLoopReader(boost::asio::io_context& loop, const void* owner, Opener opener, Fallback fallback,
               std::chrono::milliseconds timeout);
  ~PgLoopReader();
  PgLoopReader(const PgLoopReader&) = delete;
  PgLoopReader& operator=(const PgLoopReader&) = delete;

  // On the loop's thread: makes this the reader of the calling thread and starts the first connect.
  void start();
  // On the loop's thread: fails what is in flight, gives the connection up, waits for a connect
  // under way (bounded by its own timeout). Reads after it are refused.
  void shutdown();

  // The reader of the loop the calling thread runs, when it belongs to `owner`; else nullptr.
  static PgLoopReader* current(const void* owner);

  // Sends a read on this loop's connection, moving `done` in; false, with `done` left as it was,
  // when there is none ready (the caller then uses the shared lanes).
  bool readText(PgLoopRead::Kind kind, const std::string& key, const Bytes* hash, Store::RecordDone& done);
  bool readAccount(const std::string& uid, Store::AccountDone& done);

 private:
  enum class Phase { result, end, sync };
  struct Slot {
    PgLoopRead read;
    PgDeadline deadline{};
    Phase phase = Phase::result;
    StoreStatus status;
    bool found = false;
    std::string value;
  };

  // True when a read can go out now; starts a connect when there is no connection.
  bool canTake();
  // Sends the read just put in `slot` and waits for its answer; false when the connection broke:
  // the slot is given back, its callback moved back to `text` or `bytes`, the connection given up.
  bool launch(Slot& slot, Store::RecordDone* text, Store::AccountDone* bytes);
  bool send(Slot& slot);
  Slot& pushSlot();
  Slot& front() { return slots_[head_]; }
  void popFront();

  void scheduleFlush();
  void flush();
  void waitReadable();
  void waitWritable();
  void onReadable();
  // Takes every result libpq has whole, answering the reads they finish.
  void takeResults();
  void answer(Slot& slot);
  void armTimer();
  void onTimer();
  // The connection is no good: reads past their deadline answered `expired`, the rest handed
  // to the shared lanes; a new connection is started.
  void giveUp(bool timedOut);
  void closeConnection();
  void connect();
  void adopt(const PgSession& session, const std::string& error);

  boost::asio::io_context& loop_;
  const void* owner_;
  Opener opener_;
  Fallback fallback_;
  std::chrono::milliseconds timeout_;

  pg_conn* conn_ = nullptr;
  boost::asio::posix::stream_descriptor socket_;
  boost::asio::steady_timer timer_;
  bool reading_ = false;   // a readable wait is out
  bool writing_ = false;   // a writable wait is out (libpq holds unsent bytes)
  bool flushing_ = false;  // a flush is posted
  bool timing_ = false;    // the timer runs
  bool closed_ = false;
  unsigned generation_ = 0;  // counts connections, so that a late wake-up of an old one is ignored

  // Reads in flight, oldest first, in a ring whose slots (and their strings) are reused.
  std::vector<Slot> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  std::thread connector_;
  bool connecting_ = false;
  PgClock::time_point lastConnect_{};
};

}  // namespace cloud
