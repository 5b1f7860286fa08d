#include "cloud/store_postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace cloud {

namespace {

constexpr int kSchemaVersion = 1;
// Small enough that a pipeline's results always fit the socket buffers (no client/server
// stall), large enough that one flush serves every request a busy instance has waiting.
constexpr std::size_t kMaxBatch = 256;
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
  return execOk(conn, "COMMIT", error);
}

bool isRetryable(PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  // deadlock_detected, serialization_failure: another transaction won a race; trying again is safe.
  return state != nullptr && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}

}  // namespace

struct PostgresStore::Query {
  const char* statement = nullptr;
  std::array<const char*, 1> values{};
  std::array<int, 1> lengths{};
  std::array<int, 1> formats{};
  int resultFormat = 0;  // 1: binary, for bytea
};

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
  const int size = connections > 0 ? connections : static_cast<int>(std::clamp(cores, 2u, 16u));
  for (int i = 0; i < size; ++i) {
    PGconn* conn = store->connect(error);
    if (conn == nullptr) {
      return nullptr;
    }
    store->pool_.add(conn);
  }
  PostgresStore* self = store.get();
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
  for (PGconn* conn : pool_.all()) {
    PQfinish(conn);
  }
}

void PostgresStore::close() {
  {
    std::lock_guard lock(probeMutex_);
    closed_ = true;
  }
  if (batcher_) {
    batcher_->close();
  }
  pool_.closeAndWait();
}

StoreStatus PostgresStore::runRead(const Query& query, std::string* value, bool* found) {
  Pool::Lease lease(pool_);
  if (!lease) {
    return StoreStatus::failure("the store is closed");
  }
  PGconn* conn = lease.get();
  StoreStatus status;
  // A connection that broke while idle (server restart, network blip) gets one fresh try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ResultGuard r{PQexecPrepared(conn, query.statement, 1, query.values.data(), query.lengths.data(),
                                 query.formats.data(), query.resultFormat)};
    if (PQresultStatus(r.result) == PGRES_TUPLES_OK) {
      *found = PQntuples(r.result) > 0;
      if (*found) {
        value->assign(PQgetvalue(r.result, 0, 0), static_cast<std::size_t>(PQgetlength(r.result, 0, 0)));
      }
      status = {};
      break;
    }
    status = StoreStatus::failure(resultError(r.result, conn, "read failed"));
    std::string error;
    if (PQstatus(conn) == CONNECTION_OK || !reconnect(conn, &error)) {
      break;
    }
  }
  return status;
}

StoreStatus PostgresStore::findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) {
  Query q;
  q.statement = "find_account";
  q.values[0] = uid.c_str();
  q.lengths[0] = static_cast<int>(uid.size());
  q.resultFormat = 1;
  std::string value;
  bool found = false;
  StoreStatus status = runRead(q, &value, &found);
  if (status.ok()) {
    *tokenHash = found ? std::optional<Bytes>(Bytes(value.begin(), value.end())) : std::nullopt;
  }
  return status;
}

StoreStatus PostgresStore::findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) {
  Query q;
  q.statement = "find_uid";
  q.values[0] = reinterpret_cast<const char*>(tokenHash.data());
  q.lengths[0] = static_cast<int>(tokenHash.size());
  q.formats[0] = 1;
  std::string value;
  bool found = false;
  StoreStatus status = runRead(q, &value, &found);
  if (status.ok()) {
    *uid = found ? std::optional<std::string>(std::move(value)) : std::nullopt;
  }
  return status;
}

StoreStatus PostgresStore::readRecord(const std::string& path, std::optional<std::string>* json) {
  Query q;
  q.statement = "read_record";
  q.values[0] = path.c_str();
  q.lengths[0] = static_cast<int>(path.size());
  std::string value;
  bool found = false;
  StoreStatus status = runRead(q, &value, &found);
  if (status.ok()) {
    *json = found ? std::optional<std::string>(std::move(value)) : std::nullopt;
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
