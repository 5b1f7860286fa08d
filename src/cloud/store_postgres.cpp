#include "cloud/store_postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "cloud/store_postgres_loop.h"

namespace cloud {

namespace {

constexpr int kSchemaVersion = 1;
// Small enough that a pipeline's results always fit the socket buffers (no client/server
// stall), large enough that one flush serves every request a busy instance has waiting.
constexpr std::size_t kMaxBatch = 256;
// Reads gathered into one pipeline at most: one statement for all of them, and answers that
// still fit the socket buffers while the pipeline's last statements go out.
constexpr std::size_t kMaxReadBatch = 256;
// Reads waiting for each read connection already busy before another one starts a batch: under
// load they gather into a few large batches rather than a round trip (and a thread wake-up) each.
constexpr std::size_t kReadSpread = 8;
// checkWritable's bound, within the store's: a readiness probe is answered in well under a second.
constexpr std::chrono::milliseconds kProbeTimeout{800};
// Any constant, the same in every instance: it serialises their schema set-up.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4348526571330621001)";

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  uid TEXT PRIMARY KEY,
  token_hash BYTEA NOT NULL,
  created BIGINT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS accounts_by_token_hash ON accounts(token_hash);
CREATE TABLE IF NOT EXISTS records(
  path TEXT PRIMARY KEY,
  json TEXT NOT NULL,
  updated BIGINT NOT NULL);
)sql";

// The tunings table came later without a new version: a table added beside the others needs no
// change to what is there, every start adds it where it is missing, and a service that predates
// it leaves it alone.
constexpr const char* kCreateTunings = R"sql(
CREATE TABLE IF NOT EXISTS tunings(
  version BIGINT PRIMARY KEY,
  published BIGINT NOT NULL,
  json TEXT NOT NULL,
  active BOOLEAN NOT NULL DEFAULT false);
)sql";
// Each record's snapshots (cloud/record_history.h), added like the tunings table.
constexpr const char* kCreateHistory = R"sql(
CREATE TABLE IF NOT EXISTS record_history(
  path TEXT NOT NULL,
  taken BIGINT NOT NULL,
  json TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS record_history_by_path ON record_history(path, taken);
CREATE INDEX IF NOT EXISTS record_history_by_time ON record_history(taken);
)sql";
// Serialises publishes and rollbacks of every instance and operator, so that two publishes cannot
// take the same version number.
constexpr const char* kTuningLock = "SELECT pg_advisory_xact_lock(4348526571330621002)";

struct Statement {
  const char* name;
  const char* sql;
  int params;
};

constexpr std::array<Statement, 7> kStatements{{
    // Every waiting read of a kind in one statement: an index probe per key, one executor start.
    {"read_records", "SELECT path, json FROM records WHERE path = ANY($1::text[])", 1},
    {"find_accounts", "SELECT uid, token_hash FROM accounts WHERE uid = ANY($1::text[])", 1},
    // One read each, as an event loop's own connection sends them (store_postgres_loop.h).
    {"read_record", "SELECT json FROM records WHERE path = $1", 1},
    {"find_account", "SELECT token_hash FROM accounts WHERE uid = $1", 1},
    {"find_uid", "SELECT uid FROM accounts WHERE token_hash = $1", 1},
    {"upsert_record",
     "INSERT INTO records(path, json, updated) VALUES($1, $2, $3) "
     "ON CONFLICT (path) DO UPDATE SET json = EXCLUDED.json, updated = EXCLUDED.updated",
     3},
    {"insert_account",
     "INSERT INTO accounts(uid, token_hash, created) VALUES($1, $2, $3) ON CONFLICT DO NOTHING", 3},
}};

std::string connectionError(PGconn* conn, const char* what) {
  std::string message = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  std::replace(message.begin(), message.end(), '\n', ' ');
  return std::string(what) + ": " + message;
}

std::string resultError(PGresult* result, PGconn* conn, const char* what) {
  const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  if (message == nullptr || *message == '\0') {
    return connectionError(conn, what);
  }
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  return std::string(what) + ": " + text;
}

struct ResultGuard {
  PGresult* result;
  ~ResultGuard() { PQclear(result); }
};

bool execOk(PGconn* conn, const char* sql, std::string* error) {
  ResultGuard r{PQexec(conn, sql)};
  const ExecStatusType status = PQresultStatus(r.result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    *error = resultError(r.result, conn, "schema set-up failed");
    return false;
  }
  return true;
}

bool migrate(PGconn* conn, std::string* error) {
  // "already exists, skipping" notices at every start are no news to an operator.
  if (!execOk(conn, "SET client_min_messages TO warning", error) || !execOk(conn, "BEGIN", error)) {
    return false;
  }
  auto fail = [&] {
    PQclear(PQexec(conn, "ROLLBACK"));
    return false;
  };
  if (!execOk(conn, kSchemaLock, error) ||
      !execOk(conn, "CREATE TABLE IF NOT EXISTS candyworks_schema(version INTEGER NOT NULL)", error)) {
    return fail();
  }
  ResultGuard version{PQexec(conn, "SELECT max(version) FROM candyworks_schema")};
  if (PQresultStatus(version.result) != PGRES_TUPLES_OK || PQntuples(version.result) != 1) {
    *error = resultError(version.result, conn, "cannot read the schema version");
    return fail();
  }
  const int current = PQgetisnull(version.result, 0, 0) ? 0 : std::atoi(PQgetvalue(version.result, 0, 0));
  if (current > kSchemaVersion) {
    *error = "the database has schema version " + std::to_string(current) +
             ", newer than this service knows (" + std::to_string(kSchemaVersion) + ")";
    return fail();
  }
  if (current < 1) {
    if (!execOk(conn, kCreateSchema, error) || !execOk(conn, "DELETE FROM candyworks_schema", error) ||
        !execOk(conn, "INSERT INTO candyworks_schema(version) VALUES (1)", error)) {
      return fail();
    }
  }
  if (!execOk(conn, kCreateTunings, error) || !execOk(conn, kCreateHistory, error)) {
    return fail();
  }
  return execOk(conn, "COMMIT", error);
}

bool isRetryable(PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  // deadlock_detected, serialization_failure: another transaction won a race; trying again is safe.
  return state != nullptr && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}

}  // namespace

struct PostgresStore::ReadOp {
  enum class Kind { record, account, owner };
  Kind kind = Kind::record;
  std::string key;  // the record's path (record), the uid (account)
  Bytes hash;       // the token hash (owner)
  StoreStatus status;
  bool found = false;
  std::string value;           // the record's text, the token hash's bytes, or the owner's uid
  std::function<void()> done;  // run once the op has its answer
  PgDeadline posted = PgClock::now();

  ReadOp(Kind k, std::string keyText, Bytes tokenHash = {})
      : kind(k), key(std::move(keyText)), hash(std::move(tokenHash)) {}
};

namespace {

// The keys as a text[] literal, {"a","b"}: each element quoted, its quotes and backslashes
// escaped, so any key is one element. It travels as a bound parameter like every other value.
template <class Ops>
std::string arrayLiteral(const Ops& ops) {
  std::string out = "{";
  for (const auto* op : ops) {
    if (out.size() > 1) {
      out += ',';
    }
    out += '"';
    for (const char c : op->key) {
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

// The ops of `batch` still within their deadline (the others, which waited that long for a lane,
// get `expire`), and in *deadline the earliest deadline among them.
template <class Op, class Expire>
std::vector<Op*> stillDue(std::span<Op* const> batch, std::chrono::milliseconds timeout, PgDeadline* deadline,
                          Expire expire) {
  const PgDeadline now = PgClock::now();
  std::vector<Op*> due;
  due.reserve(batch.size());
  *deadline = PgDeadline::max();
  for (Op* op : batch) {
    const PgDeadline own = op->posted + timeout;
    if (own <= now) {
      expire(op);
    } else {
      due.push_back(op);
      *deadline = std::min(*deadline, own);
    }
  }
  return due;
}

std::string_view cell(PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

// At start-up a busy server is given this long to take each connection.
constexpr long long kStartConnectSeconds = 10;

}  // namespace

std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& url, int connections, int writers,
                                                   std::chrono::milliseconds timeout, std::string* error) {
  std::unique_ptr<PostgresStore> store(new PostgresStore());
  store->url_ = url;
  store->timeout_ = std::max(timeout, std::chrono::milliseconds(1));
  {
    // The tables first: statements can only be prepared once they exist.
    // At start-up a busy server is given as long as before the store's own deadlines (10 s):
    // nothing waits on this connect but the start.
    PGconn* setup = store->openConnection(kStartConnectSeconds);
    bool ready = false;
    if (PQstatus(setup) != CONNECTION_OK) {
      *error = connectionError(setup, "cannot connect to PostgreSQL");
    } else {
      ready = migrate(setup, error);
    }
    PQfinish(setup);
    if (!ready) {
      return nullptr;
    }
  }
  const unsigned cores = std::thread::hardware_concurrency();
  // Enough writers that a commit is always on its way while the next batches gather; past a
  // handful they only add connections, since PostgreSQL's own flush is what they wait on.
  const int writerCount = writers > 0 ? writers : static_cast<int>(std::clamp(cores / 2, 2u, 8u));
  // Every connection at start, so that a server that cannot serve them all is told at once.
  const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(kStartConnectSeconds);
  const auto link = [&](std::vector<std::unique_ptr<PgLink>>& lanes) {
    PgSession session = store->openSession(error);
    while (session.conn == nullptr && std::chrono::steady_clock::now() < startBy) {
      session = store->openSession(error);  // a loaded server's slow connect, tried again
    }
    if (session.conn == nullptr) {
      return false;
    }
    lanes.push_back(store->makeLink());
    lanes.back()->adopt(std::move(session));
    return true;
  };
  for (int i = 0; i < writerCount; ++i) {
    if (!link(store->writers_)) {
      return nullptr;
    }
  }
  // Each read connection has a batch in flight while the next gathers; PostgreSQL runs one
  // backend per connection, so there should be about as many as it has cores to run them on.
  const int size = connections > 0 ? connections : static_cast<int>(std::clamp(cores, 2u, 16u));
  for (int i = 0; i < size; ++i) {
    if (!link(store->readers_)) {
      return nullptr;
    }
  }
  store->probe_ = store->makeLink();
  PostgresStore* self = store.get();
  store->reads_ = std::make_unique<BatchQueue<ReadOp>>(
      [self](int lane, std::span<ReadOp* const> batch) { self->applyReads(lane, batch); }, kMaxReadBatch,
      size, kReadSpread);
  store->batcher_ = std::make_unique<WriteBatcher>(
      [self](int writer, std::span<WriteOp* const> batch) { self->applyBatch(writer, batch); }, kMaxBatch,
      writerCount);
  return store;
}

PGconn* PostgresStore::openConnection(long long atLeastSeconds) const {
  // Keywords before the expanded setting are defaults that it may override. The connect gives
  // up on a host about when the call waiting for it does (libpq's least is 2 s), and then tries
  // the setting's next host, if any.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout_).count();
  const std::string connectTimeout = std::to_string(std::max<long long>(atLeastSeconds, seconds));
  const char* keys[] = {"connect_timeout", "dbname", "fallback_application_name", nullptr};
  const char* values[] = {connectTimeout.c_str(), url_.c_str(), "candyworks-cloud", nullptr};
  return PQconnectdbParams(keys, values, 1);
}

std::unique_ptr<PgLink> PostgresStore::makeLink() const {
  return std::make_unique<PgLink>([this](std::string* error) { return openSession(error); });
}

// Connects, makes commits durable for this session, prepares every statement and learns which
// backend serves it; bounded by the connect timeout, set-up included.
PgSession PostgresStore::openSession(std::string* error) const {
  const PgDeadline deadline =
      PgClock::now() + std::max<std::chrono::milliseconds>(timeout_, std::chrono::seconds(2));
  PgSession session{openConnection(), {}};
  const auto fail = [&](std::string why) {
    *error = std::move(why);
    PQfinish(session.conn);
    return PgSession{};
  };
  if (session.conn == nullptr) {
    return fail("cannot connect to PostgreSQL: out of memory");
  }
  if (PQstatus(session.conn) != CONNECTION_OK) {
    return fail(connectionError(session.conn, "cannot connect to PostgreSQL"));
  }
  PQsetnonblocking(session.conn, 1);
  PGresult* raw = nullptr;
  // An acknowledged write must be on disk: a server set to synchronous_commit=off would
  // acknowledge before its WAL flush, so this session turns it back on.
  PgWait w = pgExec(session.conn,
                    "SELECT current_setting('synchronous_commit'), "
                    "pg_backend_pid()::text || '@' || extract(epoch FROM backend_start)::text "
                    "FROM pg_stat_activity WHERE pid = pg_backend_pid()",
                    0, nullptr, deadline, &raw);
  {
    ResultGuard mode{raw};
    if (w != PgWait::ok || PQresultStatus(raw) != PGRES_TUPLES_OK || PQntuples(raw) != 1) {
      return fail(w == PgWait::timedOut ? "PostgreSQL did not answer while setting up a connection"
                                        : resultError(raw, session.conn, "cannot set up a connection"));
    }
    session.backend = PQgetvalue(raw, 0, 1);
    if (std::strcmp(PQgetvalue(raw, 0, 0), "off") == 0) {
      w = pgExec(session.conn, "SET synchronous_commit TO on", 0, nullptr, deadline, &raw);
      ResultGuard set{raw};
      if (w != PgWait::ok || PQresultStatus(raw) != PGRES_COMMAND_OK) {
        return fail(resultError(raw, session.conn, "cannot turn synchronous_commit on"));
      }
    }
  }
  for (const Statement& st : kStatements) {
    w = pgPrepare(session.conn, st.name, st.sql, st.params, deadline, &raw);
    ResultGuard r{raw};
    if (w != PgWait::ok || PQresultStatus(raw) != PGRES_COMMAND_OK) {
      return fail(w == PgWait::timedOut ? "PostgreSQL did not answer while preparing statements"
                                        : resultError(raw, session.conn, "cannot prepare statements"));
    }
  }
  return session;
}

StoreStatus PostgresStore::timedOut() const {
  return StoreStatus::failure("PostgreSQL did not answer within " + std::to_string(timeout_.count()) + " ms");
}

PostgresStore::~PostgresStore() {
  close();
}

void PostgresStore::close() {
  {
    std::lock_guard lock(probeMutex_);
    closed_ = true;
  }
  {
    std::lock_guard lock(tuningMutex_);
    tuningClosed_ = true;
    PQfinish(tuningConn_);
    tuningConn_ = nullptr;
  }
  if (reads_) {
    reads_->close();
  }
  if (batcher_) {
    batcher_->close();
  }
}

void PostgresStore::postRead(ReadOp* op) {
  if (!reads_->post(op)) {
    op->status = StoreStatus::failure("the store is closed");
    std::function<void()> done = std::move(op->done);
    done();
  }
}

StoreStatus PostgresStore::runRead(ReadOp& op) {
  // postRead answers a read it cannot queue itself, so the wait always ends.
  postAndWait(op.done, [&] {
    postRead(&op);
    return true;
  });
  return op.status;
}

StoreStatus PostgresStore::findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) {
  ReadOp op(ReadOp::Kind::account, uid);
  StoreStatus status = runRead(op);
  if (status.ok()) {
    *tokenHash = op.found ? std::optional<Bytes>(Bytes(op.value.begin(), op.value.end())) : std::nullopt;
  }
  return status;
}

StoreStatus PostgresStore::findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) {
  ReadOp op(ReadOp::Kind::owner, std::string(), tokenHash);
  StoreStatus status = runRead(op);
  if (status.ok()) {
    *uid = op.found ? std::optional<std::string>(std::move(op.value)) : std::nullopt;
  }
  return status;
}

StoreStatus PostgresStore::readRecord(const std::string& path, std::optional<std::string>* json) {
  ReadOp op(ReadOp::Kind::record, path);
  StoreStatus status = runRead(op);
  if (status.ok()) {
    *json = op.found ? std::optional<std::string>(std::move(op.value)) : std::nullopt;
  }
  return status;
}

void PostgresStore::postTextRead(ReadOp* op, RecordDone done) {
  op->done = [op, done = std::move(done)] {
    std::unique_ptr<ReadOp> owned(op);
    done(owned->status, owned->status.ok() && owned->found
                            ? std::optional<std::string>(std::move(owned->value))
                            : std::nullopt);
  };
  postRead(op);
}

void PostgresStore::postAccountRead(ReadOp* op, AccountDone done) {
  op->done = [op, done = std::move(done)] {
    std::unique_ptr<ReadOp> owned(op);
    std::optional<Bytes> hash;
    if (owned->status.ok() && owned->found) {
      hash.emplace(owned->value.begin(), owned->value.end());
    }
    done(owned->status, std::move(hash));
  };
  postRead(op);
}

// A read on an event loop goes out on the loop's own connection when it has one ready; else,
// and for every other caller, to the shared lanes.
void PostgresStore::readRecordAsync(const std::string& path, RecordDone done) {
  if (PgLoopReader* loop = PgLoopReader::current(this);
      loop != nullptr && loop->readText(PgLoopRead::Kind::record, path, nullptr, done)) {
    return;
  }
  postTextRead(new ReadOp(ReadOp::Kind::record, path), std::move(done));
}

void PostgresStore::findAccountAsync(const std::string& uid, AccountDone done) {
  if (PgLoopReader* loop = PgLoopReader::current(this); loop != nullptr && loop->readAccount(uid, done)) {
    return;
  }
  postAccountRead(new ReadOp(ReadOp::Kind::account, uid), std::move(done));
}

void PostgresStore::findUidByTokenHashAsync(const Bytes& tokenHash, OwnerDone done) {
  if (PgLoopReader* loop = PgLoopReader::current(this);
      loop != nullptr && loop->readText(PgLoopRead::Kind::owner, std::string(), &tokenHash, done)) {
    return;
  }
  postTextRead(new ReadOp(ReadOp::Kind::owner, std::string(), tokenHash), std::move(done));
}

std::shared_ptr<void> PostgresStore::attachLoop(boost::asio::io_context& loop) {
  auto reader = std::make_shared<PgLoopReader>(
      loop, this, [this](std::string* error) { return openSession(error); },
      [this](PgLoopRead&& read) { fallBack(std::move(read)); }, timeout_);
  reader->start();
  // Released on the loop's thread, once the loop serves no connection any more.
  return {reader.get(), [reader](void*) { reader->shutdown(); }};
}

// A loop's read that its connection could not answer: the shared lanes try it, within the
// deadline it was handed in with.
void PostgresStore::fallBack(PgLoopRead&& read) {
  ReadOp::Kind kind = ReadOp::Kind::record;
  switch (read.kind) {
    case PgLoopRead::Kind::record:
      break;
    case PgLoopRead::Kind::account:
      kind = ReadOp::Kind::account;
      break;
    case PgLoopRead::Kind::owner:
      kind = ReadOp::Kind::owner;
      break;
  }
  auto* op = new ReadOp(kind, std::move(read.key), std::move(read.hash));
  op->posted = read.posted;
  if (kind == ReadOp::Kind::account) {
    postAccountRead(op, std::move(read.bytes));
  } else {
    postTextRead(op, std::move(read.text));
  }
}

void PostgresStore::applyReads(int lane, std::span<ReadOp* const> batch) {
  PgLink& link = *readers_[static_cast<std::size_t>(lane)];
  PgDeadline deadline;
  const std::vector<ReadOp*> due =
      stillDue(batch, timeout_, &deadline, [this](ReadOp* op) { op->status = timedOut(); });
  if (due.empty()) {
    return;
  }
  StoreStatus status;
  // A connection that broke while idle (server restart, network blip) gets one fresh try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    PGconn* conn = link.get(deadline, &error);
    if (conn == nullptr) {
      status = StoreStatus::failure(error);
      break;
    }
    const PgWait w = readPipeline(conn, due, deadline, &status);
    if (w == PgWait::ok && PQpipelineStatus(conn) == PQ_PIPELINE_OFF) {
      if (status.ok()) {
        return;
      }
      break;  // the statements failed, the connection is fine
    }
    // Timed out or broken: the connection is in no state for another batch.
    link.drop();
    if (w == PgWait::timedOut) {
      status = timedOut();
      break;
    }
  }
  for (ReadOp* op : due) {
    op->status = status;
  }
}

// One round trip for the whole batch: a statement for every record read, one for every account
// lookup, one per token-hash lookup (rare: a token used on someone else's path), then the Sync.
PgWait PostgresStore::readPipeline(PGconn* conn, std::span<ReadOp* const> batch, PgDeadline deadline,
                                   StoreStatus* result) {
  std::vector<ReadOp*> records;
  std::vector<ReadOp*> accounts;
  std::vector<ReadOp*> owners;
  for (ReadOp* op : batch) {
    op->found = false;
    op->status = {};
    switch (op->kind) {
      case ReadOp::Kind::record:
        records.push_back(op);
        break;
      case ReadOp::Kind::account:
        accounts.push_back(op);
        break;
      case ReadOp::Kind::owner:
        owners.push_back(op);
        break;
    }
  }
  if (PQenterPipelineMode(conn) != 1) {
    *result = StoreStatus::failure(connectionError(conn, "cannot start a read"));
    return PgWait::failed;
  }
  bool sent = true;
  const std::string recordKeys = arrayLiteral(records);
  const std::string accountKeys = arrayLiteral(accounts);
  if (!records.empty()) {
    const char* values[1] = {recordKeys.c_str()};
    sent = PQsendQueryPrepared(conn, "read_records", 1, values, nullptr, nullptr, 0) == 1;
  }
  if (sent && !accounts.empty()) {
    // Binary results: the token hash comes back as its bytes (a uid's text is the same either way).
    const char* values[1] = {accountKeys.c_str()};
    sent = PQsendQueryPrepared(conn, "find_accounts", 1, values, nullptr, nullptr, 1) == 1;
  }
  for (ReadOp* op : owners) {
    if (!sent) {
      break;
    }
    const char* values[1] = {reinterpret_cast<const char*>(op->hash.data())};
    const int lengths[1] = {static_cast<int>(op->hash.size())};
    const int formats[1] = {1};
    sent = PQsendQueryPrepared(conn, "find_uid", 1, values, lengths, formats, 0) == 1;
  }
  PgWait wait = sent && PQpipelineSync(conn) == 1 ? pgFlush(conn, deadline) : PgWait::failed;
  if (wait != PgWait::ok) {
    *result = StoreStatus::failure(connectionError(conn, "cannot send a read"));
    return wait;
  }

  StoreStatus status;
  // Every result of one statement (its rows, then the end), handed to `rows` when it succeeded.
  const auto take = [&](auto&& rows) {
    PGresult* r = nullptr;
    while (wait == PgWait::ok && PQstatus(conn) == CONNECTION_OK &&
           (wait = pgNextResult(conn, deadline, &r)) == PgWait::ok && r != nullptr) {
      if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        rows(r);
      } else if (status.ok()) {
        status = StoreStatus::failure(resultError(r, conn, "read failed"));
      }
      PQclear(r);
    }
  };
  // Rows come back in the index's order, a key asked twice once: each op finds its own by key.
  const auto match = [](PGresult* r, const std::vector<ReadOp*>& ops) {
    std::unordered_map<std::string_view, int> rows;
    rows.reserve(static_cast<std::size_t>(PQntuples(r)));
    for (int row = 0; row < PQntuples(r); ++row) {
      rows.emplace(cell(r, row, 0), row);
    }
    for (ReadOp* op : ops) {
      const auto it = rows.find(op->key);
      if (it != rows.end()) {
        op->found = true;
        op->value.assign(cell(r, it->second, 1));
      }
    }
  };
  if (!records.empty()) {
    take([&](PGresult* r) { match(r, records); });
  }
  if (!accounts.empty()) {
    take([&](PGresult* r) { match(r, accounts); });
  }
  for (ReadOp* op : owners) {
    take([&](PGresult* r) {
      if (PQntuples(r) > 0) {
        op->found = true;
        op->value.assign(cell(r, 0, 0));
      }
    });
  }
  bool synced = false;
  if (wait == PgWait::ok && PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = nullptr;
    wait = pgNextResult(conn, deadline, &r);
    ResultGuard sync{r};
    synced = wait == PgWait::ok && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
  }
  if (!synced || PQexitPipelineMode(conn) != 1) {
    if (status.ok()) {
      status = StoreStatus::failure(connectionError(conn, "read connection lost"));
    }
    if (wait == PgWait::ok) {
      wait = PgWait::failed;
    }
  }
  *result = status;
  return wait;
}

// A transaction that takes a transaction id commits with a flushed log record and changes no
// row: it fails while the server is down, read-only (a standby, or out of disk) or unreachable.
// It has a shorter bound than the store's calls, so that a probe of a hung server gets its
// answer while the prober still listens.
StoreStatus PostgresStore::checkWritable() {
  std::lock_guard lock(probeMutex_);
  if (closed_) {
    return StoreStatus::failure("the store is closed");
  }
  const PgDeadline deadline = PgClock::now() + std::min(timeout_, kProbeTimeout);
  StoreStatus status;
  // A connection that broke while idle (the server restarted) gets one fresh try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    PGconn* conn = probe_->get(deadline, &error);
    if (conn == nullptr) {
      return StoreStatus::failure(error);
    }
    PGresult* raw = nullptr;
    const PgWait w = pgExec(conn, "SELECT txid_current()", 0, nullptr, deadline, &raw);
    ResultGuard r{raw};
    if (w == PgWait::ok) {
      return PQresultStatus(raw) == PGRES_TUPLES_OK
                 ? StoreStatus{}
                 : StoreStatus::failure(resultError(raw, conn, "PostgreSQL cannot take writes"));
    }
    status = w == PgWait::timedOut
                 ? StoreStatus::failure("PostgreSQL did not answer the write probe in time")
                 : StoreStatus::failure(connectionError(conn, "PostgreSQL cannot take writes"));
    probe_->drop();
    if (w == PgWait::timedOut) {
      break;
    }
  }
  return status;
}

StoreStatus PostgresStore::insertAccount(const std::string& uid, const Bytes& tokenHash,
                                         std::int64_t created) {
  WriteOp op = WriteOp::account(uid, tokenHash, created);
  return batcher_->submit(op);
}

StoreStatus PostgresStore::writeRecord(const std::string& path, const std::string& json,
                                       std::int64_t updated) {
  WriteOp op = WriteOp::record(path, json, updated);
  return batcher_->submit(op);
}

void PostgresStore::writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                                     const WriteDone& done) {
  batcher_->postRecord(path, json, updated, done);
}

void PostgresStore::applyBatch(int writer, std::span<WriteOp* const> batch) {
  PgLink& link = *writers_[static_cast<std::size_t>(writer)];
  PgDeadline deadline;
  // Rows are locked in one global order (table, then key) so that concurrent batches from
  // several instances queue behind each other instead of deadlocking. The sort is stable:
  // two writes to one path keep their arrival order and the later one wins.
  std::vector<WriteOp*> ordered =
      stillDue(batch, timeout_, &deadline, [this](WriteOp* op) { op->result = timedOut(); });
  std::stable_sort(ordered.begin(), ordered.end(), [](const WriteOp* a, const WriteOp* b) {
    if (a->kind != b->kind) {
      return a->kind < b->kind;
    }
    return *a->key < *b->key;
  });
  if (ordered.empty()) {
    return;
  }
  StoreStatus status;
  bool lost = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool retryable = false;
    status = applyPipeline(link, ordered, deadline, &retryable, &lost);
    if (status.ok() || !retryable || PgClock::now() >= deadline) {
      break;
    }
  }
  if (status.ok()) {
    return;
  }
  if (lost) {
    // No connection, or none that answered: trying each write alone would meet the same.
    for (WriteOp* op : ordered) {
      op->result = status;
    }
    return;
  }
  settleFailedBatch(ordered, status, [&](std::span<WriteOp* const> one) {
    bool retryable = false;
    bool alsoLost = false;
    return applyPipeline(link, one, deadline, &retryable, &alsoLost);
  });
}

// Writes given up on sit in their backend's socket and still commit if the server runs again.
// A later write of the same record must commit after them, or the older value would replace
// an acknowledged one: so until those backends are gone, nothing else is written.
// pg_terminate_backend with a timeout waits until the backend has exited, its transaction
// committed or rolled back; a backend no longer listed has exited already.
bool PostgresStore::settleAbandoned(PGconn* conn, PgDeadline deadline, PgWait* wait, std::string* error) {
  std::vector<std::string> backends;
  {
    std::lock_guard lock(abandonedMutex_);
    backends = abandoned_;
  }
  if (backends.empty()) {
    return true;
  }
  std::string list = "{";
  for (const std::string& b : backends) {
    list += (list.size() > 1 ? "," : "") + b;
  }
  list += "}";
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PgClock::now()).count();
  const std::string waitMs = std::to_string(std::max<long long>(1, left));
  const char* values[2] = {list.c_str(), waitMs.c_str()};
  PGresult* raw = nullptr;
  const PgWait w =
      pgExec(conn,
             "SELECT coalesce(bool_and(pg_terminate_backend(pid, $2::bigint)), true) "
             "FROM pg_stat_activity "
             "WHERE pid::text || '@' || extract(epoch FROM backend_start)::text = ANY($1::text[])",
             2, values, deadline, &raw);
  ResultGuard r{raw};
  *wait = w;
  if (w != PgWait::ok || PQresultStatus(raw) != PGRES_TUPLES_OK || PQntuples(raw) != 1 ||
      std::strcmp(PQgetvalue(raw, 0, 0), "t") != 0) {
    *error = w == PgWait::ok       ? resultError(raw, conn, "an abandoned write may still be running")
             : w == PgWait::failed ? connectionError(conn, "write connection lost")
                                   : "an abandoned write may still be running: PostgreSQL did not answer";
    return false;
  }
  std::lock_guard lock(abandonedMutex_);
  std::erase_if(abandoned_, [&](const std::string& b) {
    return std::find(backends.begin(), backends.end(), b) != backends.end();
  });
  return true;
}

StoreStatus PostgresStore::applyPipeline(PgLink& link, std::span<WriteOp* const> batch, PgDeadline deadline,
                                         bool* retryable, bool* lost) {
  *retryable = false;
  *lost = false;
  std::string error;
  PGconn* conn = link.get(deadline, &error);
  if (conn == nullptr) {
    *lost = true;
    return StoreStatus::failure(error);
  }
  PgWait fence = PgWait::ok;
  if (!settleAbandoned(conn, deadline, &fence, &error)) {
    // No write was sent; a connection that broke (the server restarted) may be tried again.
    *lost = true;
    *retryable = fence == PgWait::failed;
    if (fence != PgWait::ok) {
      link.drop();
    }
    return StoreStatus::failure(error);
  }
  // From here on the server may have the batch: a connection given up on is remembered until
  // its backend is gone.
  const auto giveUp = [&](PgWait w, StoreStatus failure) {
    {
      std::lock_guard lock(abandonedMutex_);
      abandoned_.push_back(link.backend());
    }
    link.drop();
    *lost = true;
    *retryable = w != PgWait::timedOut;
    return w == PgWait::timedOut ? timedOut() : std::move(failure);
  };
  if (PQenterPipelineMode(conn) != 1) {
    return giveUp(PgWait::failed, StoreStatus::failure(connectionError(conn, "cannot start a write")));
  }
  bool sent = true;
  for (WriteOp* op : batch) {
    const std::string time = std::to_string(op->time);
    const char* values[3] = {op->key->c_str(), nullptr, time.c_str()};
    int lengths[3] = {static_cast<int>(op->key->size()), 0, static_cast<int>(time.size())};
    int formats[3] = {0, 0, 0};
    if (op->kind == WriteOp::Kind::record) {
      values[1] = op->json->c_str();
      lengths[1] = static_cast<int>(op->json->size());
    } else {
      values[1] = reinterpret_cast<const char*>(op->tokenHash->data());
      lengths[1] = static_cast<int>(op->tokenHash->size());
      formats[1] = 1;
    }
    const char* statement = op->kind == WriteOp::Kind::record ? "upsert_record" : "insert_account";
    if (PQsendQueryPrepared(conn, statement, 3, values, lengths, formats, 0) != 1) {
      sent = false;
      break;
    }
  }
  // The one Sync closes the implicit transaction that holds the whole batch: one commit.
  PgWait wait = sent && PQpipelineSync(conn) == 1 ? pgFlush(conn, deadline) : PgWait::failed;
  if (wait != PgWait::ok) {
    return giveUp(wait, StoreStatus::failure(connectionError(conn, "cannot send a write")));
  }

  StoreStatus status;
  for (WriteOp* op : batch) {
    op->result = {};
    PGresult* r = nullptr;
    while ((wait = pgNextResult(conn, deadline, &r)) == PgWait::ok && r != nullptr) {
      const ExecStatusType code = PQresultStatus(r);
      if (code == PGRES_COMMAND_OK) {
        if (op->kind == WriteOp::Kind::account && std::strcmp(PQcmdTuples(r), "0") == 0) {
          op->result.code = StoreCode::duplicate;
        }
      } else if (status.ok()) {
        status = StoreStatus::failure(resultError(r, conn, "write failed"));
        *retryable = isRetryable(r);
      }
      PQclear(r);
    }
    if (wait != PgWait::ok || PQstatus(conn) != CONNECTION_OK) {
      break;
    }
  }
  bool synced = false;
  if (wait == PgWait::ok && PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = nullptr;
    wait = pgNextResult(conn, deadline, &r);
    ResultGuard sync{r};
    synced = wait == PgWait::ok && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    if (wait == PgWait::ok && !synced && status.ok()) {
      // The commit itself failed (a deferred constraint, the disk): the batch did not happen.
      status = StoreStatus::failure(resultError(r, conn, "commit failed"));
    }
  }
  if (!synced || PQexitPipelineMode(conn) != 1) {
    return giveUp(
        wait == PgWait::ok ? PgWait::failed : wait,
        status.ok() ? StoreStatus::failure(connectionError(conn, "write connection lost")) : status);
  }
  return status;
}

// --- Tunings ------------------------------------------------------------------------------------
// On a connection of their own, opened on first use and again after it broke: an operator's
// publish or rollback and the service's cached read of the active version.

namespace {

// Runs `sql` with text parameters; the result, or nullptr with *error set.
PGresult* run(PGconn* conn, const char* sql, const std::vector<std::string>& params, const char* what,
              std::string* error) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) {
    values.push_back(p.c_str());
  }
  PGresult* result =
      PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    *error = resultError(result, conn, what);
    PQclear(result);
    return nullptr;
  }
  return result;
}

// Runs a statement whose rows do not matter; false with *error set when it failed.
bool runOnly(PGconn* conn, const char* sql, const char* what, std::string* error) {
  PGresult* result = run(conn, sql, {}, what, error);
  const bool done = result != nullptr;
  PQclear(result);
  return done;
}

// A transaction holding the tunings' lock.
bool begin(PGconn* conn, const char* what, std::string* error) {
  return runOnly(conn, "BEGIN", what, error) && runOnly(conn, kTuningLock, what, error);
}

bool commit(PGconn* conn, const char* what, std::string* error) {
  return runOnly(conn, "COMMIT", what, error);
}

std::vector<TuningVersion> tuningsOf(PGresult* result) {
  std::vector<TuningVersion> out;
  for (int row = 0; row < PQntuples(result); ++row) {
    TuningVersion t;
    t.version = std::atoll(PQgetvalue(result, row, 0));
    t.published = std::atoll(PQgetvalue(result, row, 1));
    t.json = std::string(cell(result, row, 2));
    t.active = std::string_view(PQgetvalue(result, row, 3)) == "t";
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

StoreStatus PostgresStore::withTuningConnection(const std::function<StoreStatus(PGconn*)>& work) {
  std::lock_guard lock(tuningMutex_);
  if (tuningClosed_) {
    return StoreStatus::failure("the store is closed");
  }
  if (tuningConn_ == nullptr || PQstatus(tuningConn_) != CONNECTION_OK) {
    PQfinish(tuningConn_);
    tuningConn_ = openConnection();
    if (PQstatus(tuningConn_) != CONNECTION_OK) {
      StoreStatus status = StoreStatus::failure(connectionError(tuningConn_, "cannot connect to PostgreSQL"));
      PQfinish(tuningConn_);
      tuningConn_ = nullptr;
      return status;
    }
    // An acknowledged publish must be on disk, whatever the server's default; and a server that
    // stops answering costs a publish or the service's cached read at most this long.
    PQclear(PQexec(tuningConn_, "SET synchronous_commit TO on"));
    PQclear(PQexec(tuningConn_, "SET statement_timeout TO '10s'"));
  }
  return work(tuningConn_);
}

StoreStatus PostgresStore::publishTuning(const std::string& json, std::int64_t published,
                                         std::int64_t* version) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    const auto fail = [&] {
      PQclear(PQexec(conn, "ROLLBACK"));
      return StoreStatus::failure(why);
    };
    if (!begin(conn, "cannot publish", &why)) {
      return fail();
    }
    if (!runOnly(conn, "UPDATE tunings SET active = false WHERE active", "cannot publish", &why)) {
      return fail();
    }
    PGresult* result =
        run(conn,
            "INSERT INTO tunings(version, published, json, active) "
            "SELECT coalesce(max(version), 0) + 1, $1::bigint, $2, true FROM tunings RETURNING version",
            {std::to_string(published), json}, "cannot publish", &why);
    if (result == nullptr) {
      return fail();
    }
    const std::int64_t next = std::atoll(PQgetvalue(result, 0, 0));
    PQclear(result);
    if (!commit(conn, "cannot publish", &why)) {
      return fail();
    }
    *version = next;
    return {};
  });
}

StoreStatus PostgresStore::listTunings(std::vector<TuningVersion>* versions) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result = run(conn, "SELECT version, published, json, active FROM tunings ORDER BY version DESC",
                           {}, "cannot list the tunings", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    *versions = tuningsOf(result);
    PQclear(result);
    return {};
  });
}

StoreStatus PostgresStore::activeTuning(std::optional<TuningVersion>* tuning) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result = run(conn,
                           "SELECT version, published, json, active FROM tunings WHERE active "
                           "ORDER BY version DESC LIMIT 1",
                           {}, "cannot read the active tuning", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    std::vector<TuningVersion> rows = tuningsOf(result);
    PQclear(result);
    tuning->reset();
    if (!rows.empty()) {
      *tuning = std::move(rows.front());
    }
    return {};
  });
}

StoreStatus PostgresStore::activateTuning(std::int64_t version, bool* found) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    const auto fail = [&] {
      PQclear(PQexec(conn, "ROLLBACK"));
      return StoreStatus::failure(why);
    };
    if (!begin(conn, "cannot roll back", &why)) {
      return fail();
    }
    const std::string number = std::to_string(version);
    bool exists = version == 0;
    if (!exists) {
      PGresult* result =
          run(conn, "SELECT 1 FROM tunings WHERE version = $1::bigint", {number}, "cannot roll back", &why);
      if (result == nullptr) {
        return fail();
      }
      exists = PQntuples(result) > 0;
      PQclear(result);
    }
    if (exists) {
      PGresult* result =
          run(conn, "UPDATE tunings SET active = (version = $1::bigint)", {number}, "cannot roll back", &why);
      if (result == nullptr) {
        return fail();
      }
      PQclear(result);
    }
    if (!commit(conn, "cannot roll back", &why)) {
      return fail();
    }
    *found = exists;
    return {};
  });
}

// --- Record history ------------------------------------------------------------------------------
// On the tunings' connection: snapshot batches (a few an hour per player) and operators' reads,
// apart from the records' own traffic.

namespace {

std::vector<RecordSnapshot> snapshotsOf(PGresult* result) {
  std::vector<RecordSnapshot> out;
  out.reserve(static_cast<std::size_t>(PQntuples(result)));
  for (int row = 0; row < PQntuples(result); ++row) {
    RecordSnapshot s;
    s.path = std::string(cell(result, row, 0));
    s.taken = std::atoll(PQgetvalue(result, row, 1));
    s.json = std::string(cell(result, row, 2));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

StoreStatus PostgresStore::addSnapshots(const std::vector<RecordSnapshot>& snapshots) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    const auto fail = [&] {
      PQclear(PQexec(conn, "ROLLBACK"));
      return StoreStatus::failure(why);
    };
    if (!runOnly(conn, "BEGIN", "cannot keep the snapshots", &why)) {
      return fail();
    }
    for (const RecordSnapshot& snapshot : snapshots) {
      PGresult* result = run(conn,
                             "INSERT INTO record_history(path, taken, json) VALUES($1, $2::bigint, $3) "
                             "ON CONFLICT(path, taken) DO UPDATE SET json = excluded.json",
                             {snapshot.path, std::to_string(snapshot.taken), snapshot.json},
                             "cannot keep the snapshots", &why);
      if (result == nullptr) {
        return fail();
      }
      PQclear(result);
    }
    if (!commit(conn, "cannot keep the snapshots", &why)) {
      return fail();
    }
    return {};
  });
}

StoreStatus PostgresStore::newestSnapshotTime(const std::string& path, std::optional<std::int64_t>* taken) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result = run(conn, "SELECT max(taken) FROM record_history WHERE path = $1", {path},
                           "cannot read the record's history", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    taken->reset();
    if (PQntuples(result) == 1 && !PQgetisnull(result, 0, 0)) {
      *taken = std::atoll(PQgetvalue(result, 0, 0));
    }
    PQclear(result);
    return {};
  });
}

StoreStatus PostgresStore::listSnapshots(const std::string& path, bool json,
                                         std::vector<RecordSnapshot>* snapshots) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result =
        run(conn,
            json ? "SELECT path, taken, json FROM record_history WHERE path = $1 ORDER BY taken"
                 : "SELECT path, taken, '' FROM record_history WHERE path = $1 ORDER BY taken",
            {path}, "cannot read the record's history", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    *snapshots = snapshotsOf(result);
    PQclear(result);
    return {};
  });
}

StoreStatus PostgresStore::scanSnapshots(std::int64_t since,
                                         const std::function<void(RecordSnapshot&&)>& each) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result = run(conn,
                           "SELECT path, taken, json FROM record_history WHERE taken >= $1::bigint "
                           "ORDER BY path, taken",
                           {std::to_string(since)}, "cannot read the records' history", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    for (RecordSnapshot& s : snapshotsOf(result)) {
      each(std::move(s));
    }
    PQclear(result);
    return {};
  });
}

StoreStatus PostgresStore::scanRecords(const std::string& prefix,
                                       const std::function<void(RecordSnapshot&&)>& each) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result = run(conn,
                           "SELECT path, updated, json FROM records WHERE left(path, length($1)) = $1 "
                           "ORDER BY path",
                           {prefix}, "cannot read the records", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    for (RecordSnapshot& s : snapshotsOf(result)) {
      each(std::move(s));
    }
    PQclear(result);
    return {};
  });
}

StoreStatus PostgresStore::pruneSnapshots(std::int64_t before, std::int64_t* removed) {
  return withTuningConnection([&](PGconn* conn) -> StoreStatus {
    std::string why;
    PGresult* result = run(conn, "DELETE FROM record_history WHERE taken < $1::bigint",
                           {std::to_string(before)}, "cannot prune the records' history", &why);
    if (result == nullptr) {
      return StoreStatus::failure(why);
    }
    *removed = std::atoll(PQcmdTuples(result));
    PQclear(result);
    return {};
  });
}

}  // namespace cloud
