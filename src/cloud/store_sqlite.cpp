#include "cloud/store_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace cloud {

namespace {

constexpr int kSchemaVersion = 2;
constexpr int kBusyTimeoutMs = 5000;
// One batch may hold this many writes; a larger queue simply becomes the next batch.
constexpr std::size_t kMaxBatch = 512;
// Below this much free space the store reports that it cannot take writes: a batch of full-size
// records and the log's growth must fit.
constexpr unsigned long long kMinFreeBytes = 1024ULL * 1024;
// The log grows by this many pages (4 KiB each) before the checkpointer copies it back.
constexpr int kCheckpointPages = 4000;
// The checkpointer copies without holding the writer, up to this many times, until no more than
// kHeldPassPages are left for the pass that holds it.
constexpr int kCheckpointPasses = 6;
constexpr int kHeldPassPages = 256;
// Every connection reads the file through a mapping of it (pages of the kernel's cache, shared
// by all, rather than a private copy each) of up to this size; SQLite lowers it to its own
// build's ceiling (2 GiB in Debian's). A file larger than that is read past the mapping.
constexpr const char* kMapSize = "PRAGMA mmap_size=17179869184";
// A read connection's transaction serves reads until a write commits, for at most this many
// reads and this long; an idle connection's is ended at least this often.
constexpr int kReadsPerTransaction = 10000;
constexpr auto kTransactionAge = std::chrono::milliseconds(20);
constexpr auto kIdleSweep = std::chrono::milliseconds(20);

// An account is a small row looked up by its uid: the table is kept in uid order (no hidden row
// number), so a lookup walks one tree rather than the uid's index and then the table, and the
// token hash's index holds the uid itself. Records stay in a table with a row number and an
// index on the path: a tree keyed by the whole row would carry the record in its inner pages
// and read all of a large one (past its page) at every comparison on the way down.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  uid TEXT PRIMARY KEY,
  token_hash BLOB NOT NULL,
  created INTEGER NOT NULL) WITHOUT ROWID;
CREATE UNIQUE INDEX IF NOT EXISTS accounts_by_token_hash ON accounts(token_hash);
CREATE TABLE IF NOT EXISTS records(
  path TEXT PRIMARY KEY,
  json TEXT NOT NULL,
  updated INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tunings(
  version INTEGER PRIMARY KEY,
  published INTEGER NOT NULL,
  json TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS record_history(
  path TEXT NOT NULL,
  taken INTEGER NOT NULL,
  json TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS record_history_by_path ON record_history(path, taken);
CREATE INDEX IF NOT EXISTS record_history_by_time ON record_history(taken);
)sql";
// The tunings and record_history tables came later without a new version: a table added beside the others
// needs no change to what is there, the schema above adds it to any file that lacks it, and a service that
// predates it leaves it alone.

// Files from version 1 kept a row number beside each account. Their accounts are copied in uid
// order into a table of the current shape, inside the same transaction that sets the new
// version: a crash part-way leaves the old file as it was.
constexpr const char* kUpgradeFrom1 = R"sql(
CREATE TABLE accounts_upgraded(
  uid TEXT PRIMARY KEY,
  token_hash BLOB NOT NULL,
  created INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO accounts_upgraded(uid, token_hash, created)
  SELECT uid, token_hash, created FROM accounts ORDER BY uid;
DROP TABLE accounts;
ALTER TABLE accounts_upgraded RENAME TO accounts;
CREATE UNIQUE INDEX accounts_by_token_hash ON accounts(token_hash);
)sql";

std::string reason(sqlite3* db, const std::string& path, const char* what) {
  return std::string(what) + " (" + path + "): " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
  return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                         : std::string();
}

// Resets a statement and drops its bindings on every path out of a read.
struct StatementUse {
  sqlite3_stmt* stmt;
  ~StatementUse() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path, int readConnections,
                                               std::string* error) {
  std::unique_ptr<SqliteStore> store(new SqliteStore());
  store->path_ = path;
  // The file holds every token hash and record: a new one is made readable by its owner only.
  // SQLite gives the log and shared-memory files it creates beside it the same mode.
  if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    ::close(fd);
  }
  if (!store->openWriter(path, error)) {
    return nullptr;
  }
  // A read holds its connection only while SQLite works on it, so one a core keeps every core
  // busy; a phone gets a few, a large server no more than 32.
  const int readers = readConnections > 0
                          ? readConnections
                          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 32u));
  store->readers_.resize(static_cast<std::size_t>(readers));
  for (Reader& reader : store->readers_) {
    store->readerPool_.add(&reader);
  }
  for (int i = 0; i < readers; ++i) {
    if (!store->openReader(path, error)) {
      return nullptr;
    }
  }
  if (!store->startCheckpointer(path, error)) {
    return nullptr;
  }
  SqliteStore* self = store.get();
  store->batcher_ = std::make_unique<WriteBatcher>(
      [self](int, std::span<WriteOp* const> batch) { self->applyBatch(batch); }, kMaxBatch);
  return store;
}

bool SqliteStore::openWriter(const std::string& path, std::string* error) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &writer_, flags, nullptr) != SQLITE_OK) {
    *error = reason(writer_, path, "cannot open the database");
    return false;
  }
  sqlite3_busy_timeout(writer_, kBusyTimeoutMs);
  sqlite3_stmt* mode = nullptr;
  std::string journal;
  if (prepare(writer_, "PRAGMA journal_mode=WAL", &mode) && sqlite3_step(mode) == SQLITE_ROW) {
    journal = columnText(mode, 0);
  }
  sqlite3_finalize(mode);
  if (journal != "wal") {
    // Without WAL every read would queue behind the writer's syncs; refuse rather than crawl.
    *error = reason(writer_, path, "cannot switch the database to WAL mode");
    return false;
  }
  // FULL: the log is synced at every commit. Keep the log from growing without bound between
  // checkpoints under a steady load.
  // The writer never checkpoints (the checkpointer does); its page cache holds the upper levels
  // of both tables' trees even with millions of rows.
  if (!exec(writer_, "PRAGMA synchronous=FULL") || !exec(writer_, "PRAGMA journal_size_limit=67108864") ||
      !exec(writer_, "PRAGMA wal_autocheckpoint=0") || !exec(writer_, "PRAGMA cache_size=-65536") ||
      !exec(writer_, kMapSize)) {
    *error = reason(writer_, path, "cannot configure the database");
    return false;
  }

  if (!exec(writer_, "BEGIN IMMEDIATE")) {
    *error = reason(writer_, path, "cannot lock the database to set up its tables");
    return false;
  }
  int version = -1;
  sqlite3_stmt* userVersion = nullptr;
  if (prepare(writer_, "PRAGMA user_version", &userVersion) && sqlite3_step(userVersion) == SQLITE_ROW) {
    version = sqlite3_column_int(userVersion, 0);
  }
  sqlite3_finalize(userVersion);
  if (version < 0 || version > kSchemaVersion) {
    exec(writer_, "ROLLBACK");
    *error = version < 0 ? reason(writer_, path, "cannot read the schema version")
                         : "the database (" + path + ") has schema version " + std::to_string(version) +
                               ", newer than this service knows (" + std::to_string(kSchemaVersion) + ")";
    return false;
  }
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  const bool upgrade = version == 1;
  if ((upgrade && !exec(writer_, kUpgradeFrom1)) || !exec(writer_, kSchema) ||
      !exec(writer_, setVersion.c_str()) || !exec(writer_, "COMMIT")) {
    *error = reason(writer_, path, upgrade ? "cannot upgrade the tables" : "cannot create the tables");
    exec(writer_, "ROLLBACK");
    return false;
  }
  // The upgrade wrote every account into the log: copy it back now, before anyone reads, and
  // start the log over at its usual size.
  if (upgrade && !exec(writer_, "PRAGMA wal_checkpoint(TRUNCATE)")) {
    *error = reason(writer_, path, "cannot checkpoint the upgraded tables");
    return false;
  }

  if (!prepare(writer_,
               "INSERT INTO records(path, json, updated) VALUES(?1, ?2, ?3) "
               "ON CONFLICT(path) DO UPDATE SET json = excluded.json, updated = excluded.updated",
               &upsertRecord_) ||
      !prepare(writer_,
               "INSERT INTO accounts(uid, token_hash, created) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING",
               &insertAccount_)) {
    *error = reason(writer_, path, "cannot prepare the write statements");
    return false;
  }
  return true;
}

bool SqliteStore::openReader(const std::string& path, std::string* error) {
  Reader* reader = nullptr;
  for (Reader& r : readers_) {
    if (r.db == nullptr) {
      reader = &r;
      break;
    }
  }
  if (sqlite3_open_v2(path.c_str(), &reader->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    *error = reason(reader->db, path, "cannot open a read connection");
    return false;
  }
  sqlite3_busy_timeout(reader->db, kBusyTimeoutMs);
  if (!exec(reader->db, "PRAGMA query_only=1") || !exec(reader->db, kMapSize) ||
      !prepare(reader->db, "BEGIN", &reader->begin) || !prepare(reader->db, "COMMIT", &reader->end) ||
      !prepare(reader->db, "SELECT json FROM records WHERE path = ?1", &reader->readRecord) ||
      !prepare(reader->db, "SELECT token_hash FROM accounts WHERE uid = ?1", &reader->findAccount) ||
      !prepare(reader->db, "SELECT uid FROM accounts WHERE token_hash = ?1", &reader->findUid)) {
    *error = reason(reader->db, path, "cannot prepare the read statements");
    return false;
  }
  return true;
}

bool SqliteStore::startCheckpointer(const std::string& path, std::string* error) {
  if (sqlite3_open_v2(path.c_str(), &checkpointDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      !exec(checkpointDb_, "PRAGMA synchronous=FULL")) {
    *error = reason(checkpointDb_, path, "cannot open the checkpoint connection");
    return false;
  }
  sqlite3_busy_timeout(checkpointDb_, kBusyTimeoutMs);
  sqlite3_commit_hook(writer_, &SqliteStore::onCommitStart, this);
  sqlite3_wal_hook(writer_, &SqliteStore::onWalCommit, this);
  checkpointer_ = std::thread([this] { runCheckpointer(); });
  return true;
}

// The commit count is odd while a commit is under way: from just before the writer's commit
// until just after it (onWalCommit, before any write of the batch is acknowledged). A read
// transaction begun at an odd count may or may not hold that commit, so it serves one read only.
int SqliteStore::onCommitStart(void* self) {
  static_cast<SqliteStore*>(self)->commitEpoch_.fetch_or(1);
  return 0;  // go on with the commit
}

// Runs on the writer's thread after each commit, with the log's size in pages.
int SqliteStore::onWalCommit(void* self, sqlite3*, const char*, int pages) {
  auto* store = static_cast<SqliteStore*>(self);
  store->commitEpoch_.fetch_or(1);  // a commit whose start was not seen (none today) still counts
  store->commitEpoch_.fetch_add(1);
  if (pages >= kCheckpointPages) {
    {
      std::lock_guard lock(store->checkpointMutex_);
      store->checkpointWanted_ = true;
    }
    store->checkpointWake_.notify_one();
  }
  return SQLITE_OK;
}

void SqliteStore::runCheckpointer() {
  std::unique_lock lock(checkpointMutex_);
  const auto woken = [&] { return checkpointWanted_ || checkpointStop_; };
  for (;;) {
    // While a reader has a transaction open, wake now and then to end those of idle readers.
    if (sweepWanted_ || openTransactions_.load() > 0) {
      sweepWanted_ = false;
      if (!checkpointWake_.wait_for(lock, kIdleSweep, woken)) {
        lock.unlock();
        releaseSnapshots(false);
        lock.lock();
        continue;
      }
    } else {
      checkpointWake_.wait(lock, [&] { return woken() || sweepWanted_; });
      if (!woken()) {
        continue;
      }
    }
    if (checkpointStop_) {
      return;
    }
    checkpointWanted_ = false;
    lock.unlock();
    // Passive: copies what no reader still needs, waits for no one. Each pass copies what the
    // writer added during the one before, so a few passes leave little for the one that holds
    // the writer: under a full load a single pass left thousands of pages, and the writer waited
    // tens of milliseconds for them to be copied and synced.
    int logPages = 0;
    int copiedPages = 0;
    int rc = SQLITE_OK;
    for (int pass = 0; pass < kCheckpointPasses; ++pass) {
      const int before = copiedPages;
      releaseSnapshots(false);  // an idle reader's old snapshot would stop the pass short
      rc = sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages,
                                     &copiedPages);
      // Stop once little is left, or when a pass got no further (a reader on an old snapshot).
      if (rc != SQLITE_OK || logPages - copiedPages <= kHeldPassPages ||
          (pass > 0 && copiedPages == before)) {
        break;
      }
    }
    if (rc == SQLITE_OK && copiedPages < logPages) {
      // The writer went on meanwhile: copy the rest with it held between batches, so that the
      // log is copied whole and its next batch starts it over. A reader still on an old
      // snapshot can keep this pass from finishing; the log then starts over next time.
      // The readers go on meanwhile; afterwards every transaction that began before the pass is
      // ended (waiting the moment it takes for the reads in progress), since one would stop the
      // writer from starting the log over.
      std::lock_guard gate(writeGate_);
      releaseSnapshots(false);
      sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      releaseSnapshots(true);
    }
    lock.lock();
  }
}

SqliteStore::~SqliteStore() {
  close();
  sqlite3_finalize(upsertRecord_);
  sqlite3_finalize(insertAccount_);
  sqlite3_close(writer_);
}

void SqliteStore::close() {
  {
    std::lock_guard lock(probeMutex_);
    closed_ = true;
    sqlite3_close(probe_);
    probe_ = nullptr;
  }
  {
    std::lock_guard lock(tuningMutex_);
    tuningClosed_ = true;
    sqlite3_close(tuningDb_);
    tuningDb_ = nullptr;
  }
  if (batcher_) {
    batcher_->close();
  }
  if (checkpointer_.joinable()) {
    {
      std::lock_guard lock(checkpointMutex_);
      checkpointStop_ = true;
    }
    checkpointWake_.notify_one();
    checkpointer_.join();
  }
  sqlite3_close(checkpointDb_);
  checkpointDb_ = nullptr;
  // Reads in progress finish on their connections before those go away.
  readerPool_.closeAndWait();
  for (Reader& reader : readers_) {
    endRead(reader);
    sqlite3_finalize(reader.begin);
    sqlite3_finalize(reader.end);
    sqlite3_finalize(reader.readRecord);
    sqlite3_finalize(reader.findAccount);
    sqlite3_finalize(reader.findUid);
    sqlite3_close(reader.db);
    reader = Reader{};
  }
}

StoreStatus SqliteStore::findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) {
  ReaderPool::Lease reader(readerPool_);
  if (!reader) {
    return StoreStatus::failure("the store is closed");
  }
  if (!beginRead(*reader)) {
    return readFailed(*reader, "cannot begin a read");
  }
  StatementUse use{reader->findAccount};
  sqlite3_bind_text(use.stmt, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(use.stmt);
  if (rc == SQLITE_ROW) {
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(use.stmt, 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(use.stmt, 0));
    *tokenHash = Bytes(blob, blob + size);
    return {};
  }
  if (rc == SQLITE_DONE) {
    *tokenHash = std::nullopt;
    return {};
  }
  return readFailed(*reader, "account lookup failed");
}

StoreStatus SqliteStore::findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) {
  ReaderPool::Lease reader(readerPool_);
  if (!reader) {
    return StoreStatus::failure("the store is closed");
  }
  if (!beginRead(*reader)) {
    return readFailed(*reader, "cannot begin a read");
  }
  StatementUse use{reader->findUid};
  sqlite3_bind_blob(use.stmt, 1, tokenHash.data(), static_cast<int>(tokenHash.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(use.stmt);
  if (rc == SQLITE_ROW) {
    *uid = columnText(use.stmt, 0);
    return {};
  }
  if (rc == SQLITE_DONE) {
    *uid = std::nullopt;
    return {};
  }
  return readFailed(*reader, "token lookup failed");
}

StoreStatus SqliteStore::readRecord(const std::string& path, std::optional<std::string>* json) {
  ReaderPool::Lease reader(readerPool_);
  if (!reader) {
    return StoreStatus::failure("the store is closed");
  }
  if (!beginRead(*reader)) {
    return readFailed(*reader, "cannot begin a read");
  }
  StatementUse use{reader->readRecord};
  sqlite3_bind_text(use.stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(use.stmt);
  if (rc == SQLITE_ROW) {
    *json = columnText(use.stmt, 0);
    return {};
  }
  if (rc == SQLITE_DONE) {
    *json = std::nullopt;
    return {};
  }
  return readFailed(*reader, "record read failed");
}

bool SqliteStore::beginRead(Reader& reader) {
  // The count is read before the transaction takes its snapshot (at its first statement), so the
  // snapshot holds at least every commit counted here.
  const std::uint64_t epoch = commitEpoch_.load();
  const auto now = std::chrono::steady_clock::now();
  if (reader.inTransaction) {
    if (reader.epoch == epoch && epoch % 2 == 0 && reader.reads < kReadsPerTransaction &&
        now - reader.began < kTransactionAge) {
      ++reader.reads;
      return true;
    }
    endRead(reader);
  }
  const int rc = sqlite3_step(reader.begin);
  sqlite3_reset(reader.begin);
  if (rc != SQLITE_DONE) {
    return false;
  }
  reader.inTransaction = true;
  reader.epoch = epoch;
  reader.began = now;
  reader.reads = 1;
  if (openTransactions_.fetch_add(1) == 0) {
    // The checkpointer sleeps without a timeout while no transaction is open: have it sweep.
    {
      std::lock_guard lock(checkpointMutex_);
      sweepWanted_ = true;
    }
    checkpointWake_.notify_one();
  }
  return true;
}

void SqliteStore::endRead(Reader& reader) {
  if (!reader.inTransaction) {
    return;
  }
  sqlite3_step(reader.end);
  sqlite3_reset(reader.end);
  if (sqlite3_get_autocommit(reader.db) == 0) {
    exec(reader.db, "ROLLBACK");
  }
  reader.inTransaction = false;
  openTransactions_.fetch_sub(1);
}

StoreStatus SqliteStore::readFailed(Reader& reader, const char* what) {
  StoreStatus status = StoreStatus::failure(reason(reader.db, path_, what));
  endRead(reader);
  return status;
}

void SqliteStore::releaseSnapshots(bool waitForReads) {
  commitEpoch_.fetch_add(2);  // a new count of the same parity: every reader starts afresh
  const auto end = [this](Reader& reader) { endRead(reader); };
  if (waitForReads) {
    readerPool_.forEachHeld(end);
  } else {
    readerPool_.forEachIdle(end);
  }
}

void SqliteStore::ReaderPool::add(Reader* reader) {
  std::lock_guard lock(mutex_);
  idle_.push_back(reader);
  ++total_;
}

SqliteStore::Reader* SqliteStore::ReaderPool::take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || (!held_ && !idle_.empty()); });
  if (closed_) {
    return nullptr;
  }
  Reader* reader = idle_.back();
  idle_.pop_back();
  return reader;
}

void SqliteStore::ReaderPool::give(Reader* reader) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(reader);
  }
  changed_.notify_all();
}

void SqliteStore::ReaderPool::forEachIdle(const std::function<void(Reader&)>& visit) {
  std::vector<Reader*> taken;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || held_) {
      return;
    }
    taken.swap(idle_);
  }
  for (Reader* reader : taken) {
    visit(*reader);
  }
  {
    std::lock_guard lock(mutex_);
    idle_.insert(idle_.end(), taken.begin(), taken.end());
  }
  changed_.notify_all();
}

void SqliteStore::ReaderPool::forEachHeld(const std::function<void(Reader&)>& visit) {
  std::vector<Reader*> all;
  {
    std::unique_lock lock(mutex_);
    if (closed_ || held_) {
      return;
    }
    held_ = true;
    changed_.wait(lock, [&] { return idle_.size() == total_; });
    all = idle_;
  }
  for (Reader* reader : all) {
    visit(*reader);
  }
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void SqliteStore::ReaderPool::closeAndWait() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return idle_.size() == total_; });
}

// Free space first (a write that fits in the log's spare room would pass the next test even on a
// full disk), then a real commit of nothing: the schema version rewritten as it is, synced like
// any write, on a connection of its own so the writer thread is not disturbed.
StoreStatus SqliteStore::checkWritable() {
  struct statvfs disk {};
  if (statvfs(path_.c_str(), &disk) != 0) {
    return StoreStatus::failure("cannot inspect the disk holding " + path_);
  }
  const unsigned long long freeBytes =
      static_cast<unsigned long long>(disk.f_bavail) * static_cast<unsigned long long>(disk.f_frsize);
  if (freeBytes < kMinFreeBytes) {
    return StoreStatus::failure("the disk holding " + path_ + " is full (" + std::to_string(freeBytes) +
                                " bytes free)");
  }
  std::lock_guard lock(probeMutex_);
  if (closed_) {
    return StoreStatus::failure("the store is closed");
  }
  if (probe_ == nullptr) {
    if (sqlite3_open_v2(path_.c_str(), &probe_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      StoreStatus status = StoreStatus::failure(reason(probe_, path_, "cannot open the database"));
      sqlite3_close(probe_);
      probe_ = nullptr;
      return status;
    }
    sqlite3_busy_timeout(probe_, kBusyTimeoutMs);
    // Its commits must not copy the log back themselves: that is the checkpointer's, and a
    // readiness check would otherwise wait for a whole checkpoint.
    exec(probe_, "PRAGMA synchronous=FULL");
    exec(probe_, "PRAGMA wal_autocheckpoint=0");
  }
  const std::string rewrite = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (!exec(probe_, "BEGIN IMMEDIATE") || !exec(probe_, rewrite.c_str()) || !exec(probe_, "COMMIT")) {
    StoreStatus status = StoreStatus::failure(reason(probe_, path_, "cannot write"));
    exec(probe_, "ROLLBACK");
    return status;
  }
  return {};
}

StoreStatus SqliteStore::insertAccount(const std::string& uid, const Bytes& tokenHash, std::int64_t created) {
  WriteOp op = WriteOp::account(uid, tokenHash, created);
  return batcher_->submit(op);
}

StoreStatus SqliteStore::writeRecord(const std::string& path, const std::string& json, std::int64_t updated) {
  WriteOp op = WriteOp::record(path, json, updated);
  return batcher_->submit(op);
}

// The writer thread answers once the batch that holds the write has committed and synced: no
// thread waits on it meanwhile.
void SqliteStore::writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                                   const WriteDone& done) {
  batcher_->postRecord(path, json, updated, done);
}

void SqliteStore::applyBatch(std::span<WriteOp* const> batch) {
  std::lock_guard gate(writeGate_);
  const StoreStatus status = applyInTransaction(batch);
  if (status.ok()) {
    return;
  }
  settleFailedBatch(batch, status, [this](std::span<WriteOp* const> one) { return applyInTransaction(one); });
}

StoreStatus SqliteStore::applyInTransaction(std::span<WriteOp* const> batch) {
  if (!exec(writer_, "BEGIN IMMEDIATE")) {
    return StoreStatus::failure(reason(writer_, path_, "cannot begin a write"));
  }
  for (WriteOp* op : batch) {
    StoreStatus status = applyOne(*op);
    if (!status.ok()) {
      exec(writer_, "ROLLBACK");
      return status;
    }
  }
  if (!exec(writer_, "COMMIT")) {
    StoreStatus status = StoreStatus::failure(reason(writer_, path_, "commit failed"));
    exec(writer_, "ROLLBACK");
    return status;
  }
  return {};
}

StoreStatus SqliteStore::applyOne(WriteOp& op) {
  sqlite3_stmt* stmt = op.kind == WriteOp::Kind::record ? upsertRecord_ : insertAccount_;
  StatementUse use{stmt};
  sqlite3_bind_text(stmt, 1, op.key->data(), static_cast<int>(op.key->size()), SQLITE_STATIC);
  if (op.kind == WriteOp::Kind::record) {
    sqlite3_bind_text(stmt, 2, op.json->data(), static_cast<int>(op.json->size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_blob(stmt, 2, op.tokenHash->data(), static_cast<int>(op.tokenHash->size()), SQLITE_STATIC);
  }
  sqlite3_bind_int64(stmt, 3, op.time);
  if (sqlite3_step(stmt) != SQLITE_DONE) {
    return StoreStatus::failure(reason(writer_, path_, "write failed"));
  }
  op.result = {};
  if (op.kind == WriteOp::Kind::account && sqlite3_changes(writer_) == 0) {
    op.result.code = StoreCode::duplicate;
  }
  return {};
}

// --- Tunings ------------------------------------------------------------------------------------
// On a connection of their own, opened on first use: an operator's publish or rollback (perhaps
// from another process on the same file) and the service's cached read of the active version.

namespace {

// Runs `sql` with the version bound to ?1 when given; the rows go to `row`.
bool stepAll(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
             const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  if (bind) {
    bind(stmt);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (row) {
      row(stmt);
    }
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

TuningVersion tuningOf(sqlite3_stmt* stmt) {
  TuningVersion t;
  t.version = sqlite3_column_int64(stmt, 0);
  t.published = sqlite3_column_int64(stmt, 1);
  t.json = columnText(stmt, 2);
  t.active = sqlite3_column_int(stmt, 3) != 0;
  return t;
}

}  // namespace

StoreStatus SqliteStore::withTuningDb(const std::function<StoreStatus(sqlite3*)>& work) {
  std::lock_guard lock(tuningMutex_);
  if (tuningClosed_) {
    return StoreStatus::failure("the store is closed");
  }
  if (tuningDb_ == nullptr) {
    if (sqlite3_open_v2(path_.c_str(), &tuningDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      StoreStatus status = StoreStatus::failure(reason(tuningDb_, path_, "cannot open the database"));
      sqlite3_close(tuningDb_);
      tuningDb_ = nullptr;
      return status;
    }
    sqlite3_busy_timeout(tuningDb_, kBusyTimeoutMs);
    // Durable like every write; copying the log back stays the checkpointer's.
    exec(tuningDb_, "PRAGMA synchronous=FULL");
    exec(tuningDb_, "PRAGMA wal_autocheckpoint=0");
  }
  return work(tuningDb_);
}

StoreStatus SqliteStore::publishTuning(const std::string& json, std::int64_t published,
                                       std::int64_t* version) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    if (!exec(db, "BEGIN IMMEDIATE")) {
      return StoreStatus::failure(reason(db, path_, "cannot begin a write"));
    }
    std::int64_t next = 0;
    const bool ok =
        stepAll(db, "SELECT coalesce(max(version), 0) + 1 FROM tunings", {},
                [&](sqlite3_stmt* s) { next = sqlite3_column_int64(s, 0); }) &&
        exec(db, "UPDATE tunings SET active = 0 WHERE active <> 0") &&
        stepAll(db, "INSERT INTO tunings(version, published, json, active) VALUES(?1, ?2, ?3, 1)",
                [&](sqlite3_stmt* s) {
                  sqlite3_bind_int64(s, 1, next);
                  sqlite3_bind_int64(s, 2, published);
                  sqlite3_bind_text(s, 3, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
                },
                {});
    if (!ok || !exec(db, "COMMIT")) {
      StoreStatus status = StoreStatus::failure(reason(db, path_, "cannot publish the tuning"));
      exec(db, "ROLLBACK");
      return status;
    }
    *version = next;
    return {};
  });
}

StoreStatus SqliteStore::listTunings(std::vector<TuningVersion>* versions) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    versions->clear();
    if (!stepAll(db, "SELECT version, published, json, active FROM tunings ORDER BY version DESC", {},
                 [&](sqlite3_stmt* s) { versions->push_back(tuningOf(s)); })) {
      return StoreStatus::failure(reason(db, path_, "cannot list the tunings"));
    }
    return {};
  });
}

StoreStatus SqliteStore::activeTuning(std::optional<TuningVersion>* tuning) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    tuning->reset();
    if (!stepAll(db,
                 "SELECT version, published, json, active FROM tunings WHERE active <> 0 "
                 "ORDER BY version DESC LIMIT 1",
                 {}, [&](sqlite3_stmt* s) { *tuning = tuningOf(s); })) {
      return StoreStatus::failure(reason(db, path_, "cannot read the active tuning"));
    }
    return {};
  });
}

StoreStatus SqliteStore::activateTuning(std::int64_t version, bool* found) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    if (!exec(db, "BEGIN IMMEDIATE")) {
      return StoreStatus::failure(reason(db, path_, "cannot begin a write"));
    }
    const auto bindVersion = [version](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, version); };
    bool exists = version == 0;
    bool ok = exists || stepAll(db, "SELECT 1 FROM tunings WHERE version = ?1", bindVersion,
                                [&](sqlite3_stmt*) { exists = true; });
    ok = ok && (!exists || stepAll(db, "UPDATE tunings SET active = (version = ?1)", bindVersion, {}));
    if (!ok || !exec(db, "COMMIT")) {
      StoreStatus status = StoreStatus::failure(reason(db, path_, "cannot change the active tuning"));
      exec(db, "ROLLBACK");
      return status;
    }
    *found = exists;
    return {};
  });
}

// --- Record history ------------------------------------------------------------------------------
// On the tunings' connection: a few snapshot batches an hour per player beside the writer's
// batches (each waits on the file's write lock like any writer), and operators' reads.

namespace {

RecordSnapshot snapshotOf(sqlite3_stmt* stmt) {
  RecordSnapshot s;
  s.path = columnText(stmt, 0);
  s.taken = sqlite3_column_int64(stmt, 1);
  s.json = columnText(stmt, 2);
  return s;
}

}  // namespace

StoreStatus SqliteStore::addSnapshots(const std::vector<RecordSnapshot>& snapshots) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    if (!exec(db, "BEGIN IMMEDIATE")) {
      return StoreStatus::failure(reason(db, path_, "cannot begin a write"));
    }
    bool ok = true;
    for (const RecordSnapshot& snapshot : snapshots) {
      ok = ok && stepAll(db,
                         "INSERT INTO record_history(path, taken, json) VALUES(?1, ?2, ?3) "
                         "ON CONFLICT(path, taken) DO UPDATE SET json = excluded.json",
                         [&](sqlite3_stmt* s) {
                           sqlite3_bind_text(s, 1, snapshot.path.data(),
                                             static_cast<int>(snapshot.path.size()), SQLITE_STATIC);
                           sqlite3_bind_int64(s, 2, snapshot.taken);
                           sqlite3_bind_text(s, 3, snapshot.json.data(),
                                             static_cast<int>(snapshot.json.size()), SQLITE_STATIC);
                         },
                         {});
    }
    if (!ok || !exec(db, "COMMIT")) {
      StoreStatus status = StoreStatus::failure(reason(db, path_, "cannot keep the snapshots"));
      exec(db, "ROLLBACK");
      return status;
    }
    return {};
  });
}

StoreStatus SqliteStore::newestSnapshotTime(const std::string& path, std::optional<std::int64_t>* taken) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    taken->reset();
    if (!stepAll(
            db, "SELECT max(taken) FROM record_history WHERE path = ?1",
            [&](sqlite3_stmt* s) {
              sqlite3_bind_text(s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
            },
            [&](sqlite3_stmt* s) {
              if (sqlite3_column_type(s, 0) != SQLITE_NULL) {
                *taken = sqlite3_column_int64(s, 0);
              }
            })) {
      return StoreStatus::failure(reason(db, path_, "cannot read the record's history"));
    }
    return {};
  });
}

StoreStatus SqliteStore::listSnapshots(const std::string& path, bool json,
                                       std::vector<RecordSnapshot>* snapshots) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    snapshots->clear();
    const char* sql = json ? "SELECT path, taken, json FROM record_history WHERE path = ?1 ORDER BY taken"
                           : "SELECT path, taken, '' FROM record_history WHERE path = ?1 ORDER BY taken";
    if (!stepAll(
            db, sql,
            [&](sqlite3_stmt* s) {
              sqlite3_bind_text(s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
            },
            [&](sqlite3_stmt* s) { snapshots->push_back(snapshotOf(s)); })) {
      return StoreStatus::failure(reason(db, path_, "cannot read the record's history"));
    }
    return {};
  });
}

StoreStatus SqliteStore::scanSnapshots(std::int64_t since,
                                       const std::function<void(RecordSnapshot&&)>& each) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    if (!stepAll(
            db, "SELECT path, taken, json FROM record_history WHERE taken >= ?1 ORDER BY path, taken",
            [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, since); },
            [&](sqlite3_stmt* s) { each(snapshotOf(s)); })) {
      return StoreStatus::failure(reason(db, path_, "cannot read the records' history"));
    }
    return {};
  });
}

StoreStatus SqliteStore::scanRecords(const std::string& prefix,
                                     const std::function<void(RecordSnapshot&&)>& each) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    if (!stepAll(
            db,
            "SELECT path, updated, json FROM records WHERE substr(path, 1, length(?1)) = ?1 ORDER BY path",
            [&](sqlite3_stmt* s) {
              sqlite3_bind_text(s, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
            },
            [&](sqlite3_stmt* s) { each(snapshotOf(s)); })) {
      return StoreStatus::failure(reason(db, path_, "cannot read the records"));
    }
    return {};
  });
}

StoreStatus SqliteStore::pruneSnapshots(std::int64_t before, std::int64_t* removed) {
  return withTuningDb([&](sqlite3* db) -> StoreStatus {
    if (!stepAll(db, "DELETE FROM record_history WHERE taken < ?1",
                 [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, before); }, {})) {
      return StoreStatus::failure(reason(db, path_, "cannot prune the records' history"));
    }
    *removed = sqlite3_changes64(db);
    return {};
  });
}

}  // namespace cloud
