#include "cloud/store_postgres_loop.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>

namespace cloud {

namespace {

// Reads in flight on one loop connection at most; past it they go to the shared lanes. The
// server answers them in order, so this bounds what a slow answer holds up behind it.
constexpr std::size_t kMaxInFlight = 4096;
// A failed connect is tried again no sooner than this, when the next read comes.
constexpr auto kReconnectPause = std::chrono::milliseconds(500);

thread_local PgLoopReader* tCurrent = nullptr;

std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// A connection the helper thread opened, closed unless the loop takes it.
struct Handover {
  PgSession session;
  std::string error;
  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;
  ~Handover() { PQfinish(session.conn); }
};

}  // namespace

PgLoopReader::PgLoopReader(boost::asio::io_context& loop, const void* owner, Opener opener, Fallback fallback,
                           std::chrono::milliseconds timeout)
    : loop_(loop),
      owner_(owner),
      opener_(std::move(opener)),
      fallback_(std::move(fallback)),
      timeout_(timeout),
      socket_(loop),
      timer_(loop),
      slots_(16) {}

PgLoopReader::~PgLoopReader() {
  if (connector_.joinable()) {
    connector_.join();
  }
  if (conn_ != nullptr) {
    socket_.release();
    PQfinish(conn_);
  }
}

PgLoopReader* PgLoopReader::current(const void* owner) {
  return tCurrent != nullptr && tCurrent->owner_ == owner ? tCurrent : nullptr;
}

void PgLoopReader::start() {
  tCurrent = this;
  connect();
}

void PgLoopReader::shutdown() {
  if (closed_) {
    return;
  }
  closed_ = true;
  if (tCurrent == this) {
    tCurrent = nullptr;
  }
  timer_.cancel();
  giveUp(false);
  if (connector_.joinable()) {
    connector_.join();
  }
}

void PgLoopReader::connect() {
  if (closed_ || connecting_) {
    return;
  }
  if (connector_.joinable()) {
    connector_.join();  // it has handed its connection over already
  }
  connecting_ = true;
  lastConnect_ = PgClock::now();
  connector_ = std::thread([weak = weak_from_this(), opener = opener_, &loop = loop_] {
    auto handover = std::make_shared<Handover>();
    handover->session = opener(&handover->error);
    boost::asio::post(loop, [weak, handover] {
      if (const auto self = weak.lock()) {
        self->adopt(std::exchange(handover->session, {}), handover->error);
      }
    });
  });
}

void PgLoopReader::adopt(const PgSession& session, const std::string& error) {
  (void)error;  // the shared lanes report the same failure when their reads fail
  connecting_ = false;
  if (closed_ || session.conn == nullptr || PQenterPipelineMode(session.conn) != 1) {
    PQfinish(session.conn);
    return;
  }
  boost::system::error_code ec;
  socket_.assign(PQsocket(session.conn), ec);
  if (ec) {
    PQfinish(session.conn);
    return;
  }
  conn_ = session.conn;
  ++generation_;
}

void PgLoopReader::closeConnection() {
  ++generation_;  // wake-ups still on their way belong to the old connection
  reading_ = false;
  writing_ = false;
  if (conn_ != nullptr) {
    socket_.release();  // libpq closes the descriptor
    PQfinish(conn_);
    conn_ = nullptr;
  }
}

PgLoopReader::Slot& PgLoopReader::pushSlot() {
  if (count_ == slots_.size()) {
    std::vector<Slot> grown(slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) {
      grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    }
    slots_ = std::move(grown);
    head_ = 0;
  }
  Slot& slot = slots_[(head_ + count_) % slots_.size()];
  ++count_;
  return slot;
}

void PgLoopReader::popFront() {
  head_ = (head_ + 1) % slots_.size();
  --count_;
}

bool PgLoopReader::canTake() {
  if (closed_) {
    return false;
  }
  if (conn_ == nullptr) {
    if (!connecting_ && PgClock::now() - lastConnect_ >= kReconnectPause) {
      connect();
    }
    return false;
  }
  return count_ < kMaxInFlight;
}

bool PgLoopReader::launch(Slot& slot, Store::RecordDone* text, Store::AccountDone* bytes) {
  if (!send(slot)) {
    --count_;  // the slot just pushed
    if (text != nullptr) {
      *text = std::move(slot.read.text);
    }
    if (bytes != nullptr) {
      *bytes = std::move(slot.read.bytes);
    }
    slot.read.text = nullptr;
    slot.read.bytes = nullptr;
    giveUp(false);
    return false;
  }
  if (!reading_) {
    waitReadable();
  }
  armTimer();
  scheduleFlush();
  return true;
}

bool PgLoopReader::readText(PgLoopRead::Kind kind, const std::string& key, const Bytes* hash,
                            Store::RecordDone& done) {
  if (!canTake()) {
    return false;
  }
  Slot& slot = pushSlot();
  slot.read.kind = kind;
  slot.read.key.assign(key);
  if (hash != nullptr) {
    slot.read.hash.assign(hash->begin(), hash->end());
  } else {
    slot.read.hash.clear();
  }
  slot.read.text = std::move(done);
  slot.read.bytes = nullptr;
  return launch(slot, &done, nullptr);
}

bool PgLoopReader::readAccount(const std::string& uid, Store::AccountDone& done) {
  if (!canTake()) {
    return false;
  }
  Slot& slot = pushSlot();
  slot.read.kind = PgLoopRead::Kind::account;
  slot.read.key.assign(uid);
  slot.read.hash.clear();
  slot.read.text = nullptr;
  slot.read.bytes = std::move(done);
  return launch(slot, nullptr, &done);
}

bool PgLoopReader::send(Slot& slot) {
  const PgClock::time_point now = PgClock::now();
  slot.read.posted = now;
  slot.deadline = now + timeout_;
  slot.phase = Phase::result;
  slot.status = {};
  slot.found = false;
  slot.value.clear();
  const char* values[1] = {slot.read.key.c_str()};
  int lengths[1] = {static_cast<int>(slot.read.key.size())};
  int formats[1] = {0};
  const char* statement = "read_record";
  int resultFormat = 0;
  switch (slot.read.kind) {
    case PgLoopRead::Kind::record:
      break;
    case PgLoopRead::Kind::account:
      // Binary: the token hash comes back as its bytes.
      statement = "find_account";
      resultFormat = 1;
      break;
    case PgLoopRead::Kind::owner:
      statement = "find_uid";
      values[0] = reinterpret_cast<const char*>(slot.read.hash.data());
      lengths[0] = static_cast<int>(slot.read.hash.size());
      formats[0] = 1;
      break;
  }
  // libpq copies the values into its buffer; it sends when flushed.
  return PQsendQueryPrepared(conn_, statement, 1, values, lengths, formats, resultFormat) == 1 &&
         PQpipelineSync(conn_) == 1;
}

// Reads handed in during one turn of the loop leave together, in one send.
void PgLoopReader::scheduleFlush() {
  if (flushing_) {
    return;
  }
  flushing_ = true;
  boost::asio::post(loop_, [self = shared_from_this()] {
    self->flushing_ = false;
    self->flush();
  });
}

void PgLoopReader::flush() {
  if (conn_ == nullptr) {
    return;
  }
  const int left = PQflush(conn_);
  if (left < 0) {
    giveUp(false);
  } else if (left > 0) {
    waitWritable();
  }
}

void PgLoopReader::waitReadable() {
  reading_ = true;
  socket_.async_wait(
      boost::asio::posix::stream_descriptor::wait_read,
      [self = shared_from_this(), generation = generation_](const boost::system::error_code& ec) {
        if (generation != self->generation_) {
          return;
        }
        self->reading_ = false;
        if (ec) {
          self->giveUp(false);
          return;
        }
        self->onReadable();
      });
}

void PgLoopReader::waitWritable() {
  if (writing_) {
    return;
  }
  writing_ = true;
  socket_.async_wait(
      boost::asio::posix::stream_descriptor::wait_write,
      [self = shared_from_this(), generation = generation_](const boost::system::error_code& ec) {
        if (generation != self->generation_) {
          return;
        }
        self->writing_ = false;
        if (ec) {
          self->giveUp(false);
          return;
        }
        self->flush();
      });
}

void PgLoopReader::onReadable() {
  const unsigned generation = generation_;
  for (;;) {
    if (PQconsumeInput(conn_) == 0) {
      giveUp(false);
      return;
    }
    takeResults();
    if (generation != generation_ || count_ == 0) {
      return;
    }
    // The loop hears of new bytes only (edge-triggered), and libpq may have left some in the
    // socket: those are taken now, or their reads would wait for the next answer's bytes.
    char byte = 0;
    if (::recv(PQsocket(conn_), &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0) {
      break;
    }
  }
  if (!reading_) {
    waitReadable();
  }
}

void PgLoopReader::takeResults() {
  const unsigned generation = generation_;
  while (generation == generation_ && count_ > 0 && PQisBusy(conn_) == 0) {
    PGresult* r = PQgetResult(conn_);
    Slot& slot = front();
    switch (slot.phase) {
      case Phase::result: {
        if (r == nullptr) {
          giveUp(false);
          return;
        }
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
          if (PQntuples(r) > 0) {
            slot.found = true;
            slot.value.assign(PQgetvalue(r, 0, 0), static_cast<std::size_t>(PQgetlength(r, 0, 0)));
          }
        } else {
          const char* message = PQresultErrorMessage(r);
          slot.status = StoreStatus::failure("read failed: " + oneLine(message != nullptr ? message : ""));
        }
        PQclear(r);
        slot.phase = Phase::end;
        break;
      }
      case Phase::end:
        if (r != nullptr) {
          PQclear(r);  // a statement's further results: there are none for these
          break;
        }
        slot.phase = Phase::sync;
        break;
      case Phase::sync: {
        const bool synced = r != nullptr && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (!synced) {
          giveUp(false);
          return;
        }
        answer(slot);
        break;
      }
    }
  }
}

// Takes the read out of its slot before answering: the answer may hand in the next read.
void PgLoopReader::answer(Slot& slot) {
  const PgLoopRead::Kind kind = slot.read.kind;
  const StoreStatus status = std::move(slot.status);
  const bool found = status.ok() && slot.found;
  std::string value = std::move(slot.value);
  Store::RecordDone text = std::move(slot.read.text);
  Store::AccountDone bytes = std::move(slot.read.bytes);
  slot.read.text = nullptr;
  slot.read.bytes = nullptr;
  popFront();
  if (kind == PgLoopRead::Kind::account) {
    std::optional<Bytes> hash;
    if (found) {
      hash.emplace(value.begin(), value.end());
    }
    bytes(status, std::move(hash));
  } else {
    text(status, found ? std::optional<std::string>(std::move(value)) : std::nullopt);
  }
}

// One timer for all the reads in flight: they share one timeout and are answered in order, so the
// oldest has the nearest deadline. It is not moved on as reads are answered, only looked at when
// it fires.
void PgLoopReader::armTimer() {
  if (timing_ || count_ == 0) {
    return;
  }
  timing_ = true;
  timer_.expires_at(front().deadline);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    self->timing_ = false;
    if (!ec) {
      self->onTimer();
    }
  });
}

void PgLoopReader::onTimer() {
  if (closed_ || count_ == 0) {
    return;
  }
  if (front().deadline <= PgClock::now()) {
    giveUp(true);
  } else {
    armTimer();
  }
}

void PgLoopReader::giveUp(bool timedOut) {
  std::vector<Slot> taken;
  taken.reserve(count_);
  while (count_ > 0) {
    taken.push_back(std::move(front()));
    popFront();
  }
  closeConnection();
  const PgClock::time_point now = PgClock::now();
  for (Slot& slot : taken) {
    if (timedOut && slot.deadline <= now) {
      const StoreStatus late = StoreStatus::failure("PostgreSQL did not answer within " +
                                                    std::to_string(timeout_.count()) + " ms");
      if (slot.read.kind == PgLoopRead::Kind::account) {
        slot.read.bytes(late, std::nullopt);
      } else {
        slot.read.text(late, std::nullopt);
      }
    } else {
      fallback_(std::move(slot.read));  // a fresh try on the shared lanes, within its deadline
    }
  }
  if (!closed_ && (timedOut || !taken.empty())) {
    connect();
  }
}

}  // namespace cloud
