#include "cloud/store_postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_map>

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

struct Statement {
  const char* name;
  const char* sql;
  int params;
};

constexpr std::array<Statement, 5> kStatements{{
    // Every waiting read of a kind in one statement: an index probe per key, one executor start.
    {"read_records", "SELECT path, json FROM records WHERE path = ANY($1::text[])", 1},
    {"find_accounts", "SELECT uid, token_hash FROM accounts WHERE uid = ANY($1::text[])", 1},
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

std::string_view cell(PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

}  // namespace

std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& url, int connections, int writers,
                                                   std::string* error) {
  std::unique_ptr<PostgresStore> store(new PostgresStore());
  store->url_ = url;
  {
    // The tables first: statements can only be prepared once they exist.
    PGconn* setup = store->openConnection();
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
  for (int i = 0; i < writerCount; ++i) {
    PGconn* conn = store->connect(error);
    if (conn == nullptr) {
      return nullptr;
    }
    store->writers_.push_back(conn);
  }
  // Each read connection has a batch in flight while the next gathers; PostgreSQL runs one
  // backend per connection, so there should be about as many as it has cores to run them on.
  const int size = connections > 0 ? connections : static_cast<int>(std::clamp(cores, 2u, 16u));
  for (int i = 0; i < size; ++i) {
    PGconn* conn = store->connect(error);
    if (conn == nullptr) {
      return nullptr;
    }
    store->readers_.push_back(conn);
  }
  PostgresStore* self = store.get();
  store->reads_ = std::make_unique<BatchQueue<ReadOp>>(
      [self](int lane, std::span<ReadOp* const> batch) { self->applyReads(lane, batch); }, kMaxReadBatch,
      size, kReadSpread);
  store->batcher_ = std::make_unique<WriteBatcher>(
      [self](int writer, std::span<WriteOp* const> batch) { self->applyBatch(writer, batch); }, kMaxBatch,
      writerCount);
  return store;
}

PGconn* PostgresStore::openConnection() const {
  // Keywords before the expanded URL are defaults that the URL may override: an unreachable
  // server costs a request 10 s, not the minutes a TCP connect can take to give up.
  const char* keys[] = {"connect_timeout", "dbname", "fallback_application_name", nullptr};
  const char* values[] = {"10", url_.c_str(), "candyworks-cloud", nullptr};
  return PQconnectdbParams(keys, values, 1);
}

PGconn* PostgresStore::connect(std::string* error) const {
  PGconn* conn = openConnection();
  if (!reconnect(conn, error)) {
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

// Brings a fresh or broken connection into service: resets it when it is down, makes commits
// durable for this session, and prepares every statement.
bool PostgresStore::reconnect(PGconn*& conn, std::string* error) const {
  if (conn == nullptr) {
    *error = "cannot connect to PostgreSQL: out of memory";
    return false;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    PQreset(conn);
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    *error = connectionError(conn, "cannot connect to PostgreSQL");
    return false;
  }
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF) {
    PQreset(conn);
  }
  {
    // An acknowledged write must be on disk: a server set to synchronous_commit=off would
    // acknowledge before its WAL flush, so this session turns it back on.
    ResultGuard mode{PQexec(conn, "SHOW synchronous_commit")};
    if (PQresultStatus(mode.result) == PGRES_TUPLES_OK && PQntuples(mode.result) == 1 &&
        std::strcmp(PQgetvalue(mode.result, 0, 0), "off") == 0) {
      ResultGuard set{PQexec(conn, "SET synchronous_commit TO on")};
    }
  }
  PQclear(PQexec(conn, "DEALLOCATE ALL"));
  for (const Statement& s : kStatements) {
    ResultGuard r{PQprepare(conn, s.name, s.sql, s.params, nullptr)};
    if (PQresultStatus(r.result) != PGRES_COMMAND_OK) {
      *error = resultError(r.result, conn, "cannot prepare statements");
      return false;
    }
  }
  return true;
}

PostgresStore::~PostgresStore() {
  close();
  for (PGconn* conn : writers_) {
    PQfinish(conn);
  }
  PQfinish(probe_);
  for (PGconn* conn : readers_) {
    PQfinish(conn);
  }
}

void PostgresStore::close() {
  {
    std::lock_guard lock(probeMutex_);
    closed_ = true;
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

void PostgresStore::postTextRead(ReadOp* op, const RecordDone& done) {
  op->done = [op, done] {
    std::unique_ptr<ReadOp> owned(op);
    done(owned->status, owned->status.ok() && owned->found
                            ? std::optional<std::string>(std::move(owned->value))
                            : std::nullopt);
  };
  postRead(op);
}

void PostgresStore::readRecordAsync(const std::string& path, const RecordDone& done) {
  postTextRead(new ReadOp(ReadOp::Kind::record, path), done);
}

void PostgresStore::findAccountAsync(const std::string& uid, const AccountDone& done) {
  auto* op = new ReadOp(ReadOp::Kind::account, uid);
  op->done = [op, done] {
    std::unique_ptr<ReadOp> owned(op);
    std::optional<Bytes> hash;
    if (owned->status.ok() && owned->found) {
      hash.emplace(owned->value.begin(), owned->value.end());
    }
    done(owned->status, std::move(hash));
  };
  postRead(op);
}

void PostgresStore::findUidByTokenHashAsync(const Bytes& tokenHash, const OwnerDone& done) {
  postTextRead(new ReadOp(ReadOp::Kind::owner, std::string(), tokenHash), done);
}

void PostgresStore::applyReads(int lane, std::span<ReadOp* const> batch) {
  PGconn*& conn = readers_[static_cast<std::size_t>(lane)];
  StoreStatus status;
  // A connection that broke while idle (server restart, network blip) gets one fresh try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK && !reconnect(conn, &error)) {
      status = StoreStatus::failure(error);
      break;
    }
    status = readPipeline(conn, batch);
    if (status.ok()) {
      return;
    }
    const bool broken = PQstatus(conn) != CONNECTION_OK;
    // Whatever failed, the connection leaves pipeline mode clean for the next batch.
    if (!reconnect(conn, &error) || !broken) {
      break;
    }
  }
  for (ReadOp* op : batch) {
    op->status = status;
  }
}

// One round trip for the whole batch: a statement for every record read, one for every account
// lookup, one per token-hash lookup (rare: a token used on someone else's path), then the Sync.
StoreStatus PostgresStore::readPipeline(PGconn* conn, std::span<ReadOp* const> batch) {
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
    return StoreStatus::failure(connectionError(conn, "cannot start a read"));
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
  if (!sent || PQpipelineSync(conn) != 1) {
    return StoreStatus::failure(connectionError(conn, "cannot send a read"));
  }

  StoreStatus status;
  // Every result of one statement (its rows, then the end), handed to `rows` when it succeeded.
  const auto take = [&](auto&& rows) {
    PGresult* r = nullptr;
    while (PQstatus(conn) == CONNECTION_OK && (r = PQgetResult(conn)) != nullptr) {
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
  if (PQstatus(conn) == CONNECTION_OK) {
    ResultGuard sync{PQgetResult(conn)};
    synced = PQresultStatus(sync.result) == PGRES_PIPELINE_SYNC;
  }
  if (!synced || PQexitPipelineMode(conn) != 1) {
    if (status.ok()) {
      status = StoreStatus::failure(connectionError(conn, "read connection lost"));
    }
  }
  return status;
}

// A transaction that takes a transaction id commits with a flushed log record and changes no
// row: it fails while the server is down, read-only (a standby, or out of disk) or unreachable.
StoreStatus PostgresStore::checkWritable() {
  std::lock_guard lock(probeMutex_);
  if (closed_) {
    return StoreStatus::failure("the store is closed");
  }
  if (probe_ == nullptr || PQstatus(probe_) != CONNECTION_OK) {
    PQfinish(probe_);
    probe_ = openConnection();
    if (PQstatus(probe_) != CONNECTION_OK) {
      StoreStatus status = StoreStatus::failure(connectionError(probe_, "cannot connect to PostgreSQL"));
      PQfinish(probe_);
      probe_ = nullptr;
      return status;
    }
  }
  ResultGuard r{PQexec(probe_, "SELECT txid_current()")};
  if (PQresultStatus(r.result) != PGRES_TUPLES_OK) {
    return StoreStatus::failure(resultError(r.result, probe_, "PostgreSQL cannot take writes"));
  }
  return {};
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
  PGconn*& conn = writers_[static_cast<std::size_t>(writer)];
  // Rows are locked in one global order (table, then key) so that concurrent batches from
  // several instances queue behind each other instead of deadlocking. The sort is stable:
  // two writes to one path keep their arrival order and the later one wins.
  std::vector<WriteOp*> ordered(batch.begin(), batch.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const WriteOp* a, const WriteOp* b) {
    if (a->kind != b->kind) {
      return a->kind < b->kind;
    }
    return *a->key < *b->key;
  });
  StoreStatus status;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool retryable = false;
    status = applyPipeline(conn, ordered, &retryable);
    if (status.ok() || !retryable) {
      break;
    }
  }
  if (status.ok()) {
    return;
  }
  settleFailedBatch(ordered, status, [this, &conn](std::span<WriteOp* const> one) {
    bool retryable = false;
    return applyPipeline(conn, one, &retryable);
  });
}

StoreStatus PostgresStore::applyPipeline(PGconn*& conn, std::span<WriteOp* const> batch, bool* retryable) {
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK && !reconnect(conn, &error)) {
    *retryable = false;
    return StoreStatus::failure(error);
  }
  if (PQenterPipelineMode(conn) != 1) {
    *retryable = true;
    reconnect(conn, &error);
    return StoreStatus::failure(connectionError(conn, "cannot start a write"));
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
  if (!sent || PQpipelineSync(conn) != 1) {
    StoreStatus failure = StoreStatus::failure(connectionError(conn, "cannot send a write"));
    *retryable = true;
    PQreset(conn);
    reconnect(conn, &error);
    return failure;
  }

  StoreStatus status;
  *retryable = false;
  for (WriteOp* op : batch) {
    op->result = {};
    PGresult* r = nullptr;
    while ((r = PQgetResult(conn)) != nullptr) {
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
    if (PQstatus(conn) != CONNECTION_OK) {
      break;
    }
  }
  bool synced = false;
  if (PQstatus(conn) == CONNECTION_OK) {
    ResultGuard sync{PQgetResult(conn)};
    synced = PQresultStatus(sync.result) == PGRES_PIPELINE_SYNC;
    if (!synced && status.ok()) {
      // The commit itself failed (a deferred constraint, the disk): the batch did not happen.
      status = StoreStatus::failure(resultError(sync.result, conn, "commit failed"));
    }
  }
  if (!synced || PQexitPipelineMode(conn) != 1) {
    if (status.ok()) {
      status = StoreStatus::failure(connectionError(conn, "write connection lost"));
    }
    *retryable = true;
    PQreset(conn);
    reconnect(conn, &error);
  }
  return status;
}

}  // namespace cloud
