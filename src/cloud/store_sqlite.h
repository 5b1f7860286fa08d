#pragma once
// The SQLite backend: one file in WAL mode, one writer connection owned by the group-commit
// thread, and a small pool of read connections, so reads never wait for a sync in progress
// (WAL lets readers see the last committed state while the writer appends).
//
// Commits run with synchronous=FULL: in WAL mode that syncs the log at every commit, which is
// what makes an acknowledged write survive a kill or a power loss.
//
// Checkpoints (copying the log back into the database file, with a sync of that file) never run
// on the writer: a background checkpointer with a connection of its own runs a passive
// checkpoint whenever the log has grown by kCheckpointPages. A passive checkpoint takes no lock
// that a writer or reader waits on, so writes go on while it copies. The log can only start over
// from the top once a checkpoint has copied all of it, which a steady stream of writes never
// lets happen; so the checkpointer repeats its pass, each copying what was written during the
// one before, until little is left, then holds the writer between two batches for a last pass
// over that little, and the next batch starts the log afresh. Writes wait for that short pass,
// never for a full checkpoint.
// Reads go through the file mapped into memory, shared by every connection, rather than through
// a private page cache per connection.
//
// A read connection keeps one read transaction open across many reads, for as long as no write
// has committed since it began: beginning and ending one costs more than the lookup itself (a
// lock in the log's shared index, under a mutex every connection of the file shares, and a lock
// on the file). The writer's commit hook counts commits (commitEpoch_) before any write is
// acknowledged, and a read whose connection began its transaction at an older count starts a
// fresh one, so a read never sees less than the last acknowledged write, nor less than a read
// that ended before it began. A transaction also ends
// after kReadsPerTransaction reads or kTransactionAge, and an idle connection's is ended by the
// checkpointer every kIdleSweep and before every checkpoint pass, so that no reader holds an old
// snapshot in the log's way. Every commit to the accounts and records goes through the writer
// connection (the readiness probe rewrites only the schema version; the tunings have a
// connection of their own for their reads and writes alike): a write by another process on the
// same file is seen within kTransactionAge, not at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/store.h"
#include "cloud/write_batcher.h"

struct sqlite3;
struct sqlite3_stmt;

namespace cloud {

class SqliteStore final : public Store {
 public:
  // Opens (creating when missing) the database file at `path`. nullptr and a reason on failure.
  static std::unique_ptr<SqliteStore> open(const std::string& path, int readConnections, std::string* error);
  ~SqliteStore() override;

  StoreStatus insertAccount(const std::string& uid, const Bytes& tokenHash, std::int64_t created) override;
  StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) override;
  StoreStatus findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) override;
  StoreStatus readRecord(const std::string& path, std::optional<std::string>* json) override;
  StoreStatus writeRecord(const std::string& path, const std::string& json, std::int64_t updated) override;
  // Reads answer on the caller's thread (they only wait on the local file); a record write is
  // handed to the writer thread, which calls back once it is durable.
  void writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                        const WriteDone& done) override;
  bool callsAreAsync() const override { return true; }
  StoreStatus publishTuning(const std::string& json, std::int64_t published, std::int64_t* version) override;
  StoreStatus listTunings(std::vector<TuningVersion>* versions) override;
  StoreStatus activeTuning(std::optional<TuningVersion>* tuning) override;
  StoreStatus activateTuning(std::int64_t version, bool* found) override;
  StoreStatus checkWritable() override;
  // The records' history (store_sqlite_history.cpp), on the tunings' connection.
  StoreStatus addSnapshots(const std::vector<RecordSnapshot>& snapshots) override;
  StoreStatus newestSnapshotTime(const std::string& path, std::optional<std::int64_t>* taken) override;
  StoreStatus listSnapshots(const std::string& path, bool json,
                            std::vector<RecordSnapshot>* snapshots) override;
  StoreStatus scanSnapshots(std::int64_t since, const std::function<void(RecordSnapshot&&)>& each) override;
  StoreStatus scanRecords(const std::string& prefix,
                          const std::function<void(RecordSnapshot&&)>& each) override;
  StoreStatus pruneSnapshots(std::int64_t before, std::int64_t* removed) override;
  void close() override;
  bool readsAreLocal() const override { return true; }
  const char* backendName() const override { return "sqlite"; }

 private:
  struct Reader {
    sqlite3* db = nullptr;
    sqlite3_stmt* readRecord = nullptr;
    sqlite3_stmt* findAccount = nullptr;
    sqlite3_stmt* findUid = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* end = nullptr;
    // The read transaction this connection has open, if any: the commit count when it began,
    // when it began, and how many reads it has served.
    bool inTransaction = false;
    std::uint64_t epoch = 0;
    std::chrono::steady_clock::time_point began;
    int reads = 0;
  };

  // The read connections, leased for one call at a time (the most recently returned first, so
  // that a light load keeps reusing one warm connection and its transaction).
  class ReaderPool {
   public:
    class Lease {
     public:
      explicit Lease(ReaderPool& pool) : pool_(pool), reader_(pool.take()) {}
      ~Lease() {
        if (reader_ != nullptr) {
          pool_.give(reader_);
        }
      }
      Lease(const Lease&) = delete;
      Lease& operator=(const Lease&) = delete;
      explicit operator bool() const { return reader_ != nullptr; }
      Reader* operator->() const { return reader_; }
      Reader& operator*() const { return *reader_; }

     private:
      ReaderPool& pool_;
      Reader* reader_;
    };

    void add(Reader* reader);
    // Runs `visit` on every connection not leased now; reads meanwhile use the others (or wait).
    void forEachIdle(const std::function<void(Reader&)>& visit);
    // Waits until no read is in progress, then runs `visit` on every connection with new leases
    // held back.
    void forEachHeld(const std::function<void(Reader&)>& visit);
    // Refuses new leases and returns once every leased connection has come back.
    void closeAndWait();

   private:
    Reader* take();
    void give(Reader* reader);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reader*> idle_;
    std::size_t total_ = 0;
    bool held_ = false;  // forEachHeld at work: leases wait
    bool closed_ = false;
  };

  SqliteStore() = default;
  bool openWriter(const std::string& path, std::string* error);
  bool openReader(const std::string& path, std::string* error);
  // Makes sure `reader` has a read transaction that has seen every acknowledged write; false (with
  // no transaction open) when one cannot be begun.
  bool beginRead(Reader& reader);
  // Ends `reader`'s read transaction, if it has one.
  void endRead(Reader& reader);
  // After a failed statement: the transaction is ended, so the next read starts afresh.
  StoreStatus readFailed(Reader& reader, const char* what);
  // Ends the transactions of the connections not in use now, and makes the others start a fresh
  // one at their next read; with `waitForReads`, waits for the reads in progress and ends theirs
  // too, so that none holds on to a snapshot at all.
  void releaseSnapshots(bool waitForReads);
  void applyBatch(std::span<WriteOp* const> batch);
  StoreStatus applyInTransaction(std::span<WriteOp* const> batch);
  StoreStatus applyOne(WriteOp& op);

  std::string path_;
  sqlite3* writer_ = nullptr;
  sqlite3_stmt* upsertRecord_ = nullptr;
  sqlite3_stmt* insertAccount_ = nullptr;
  std::unique_ptr<WriteBatcher> batcher_;

  std::vector<Reader> readers_;
  ReaderPool readerPool_;  // leases the entries of readers_
  // Counts the writer's commits, odd while one is under way (its commit hooks), and moves on in
  // releaseSnapshots too, to make every reader start afresh. A read transaction is reused only
  // while the count is even and the same as when it began.
  std::atomic<std::uint64_t> commitEpoch_{0};
  std::atomic<int> openTransactions_{0};  // readers with a transaction open, for the idle sweep

  std::mutex probeMutex_;     // guards probe_
  sqlite3* probe_ = nullptr;  // checkWritable's own connection, opened on first use
  bool closed_ = false;       // under probeMutex_

  // The tunings' own connection (store.h says why), opened on first use.
  StoreStatus withTuningDb(const std::function<StoreStatus(sqlite3*)>& work);
  std::mutex tuningMutex_;  // guards tuningDb_ and tuningClosed_
  sqlite3* tuningDb_ = nullptr;
  bool tuningClosed_ = false;

  // The checkpointer: woken by the writer's commit hook when the log has grown enough.
  bool startCheckpointer(const std::string& path, std::string* error);
  void runCheckpointer();
  static int onWalCommit(void* self, sqlite3* db, const char* name, int pages);
  static int onCommitStart(void* self);
  sqlite3* checkpointDb_ = nullptr;
  std::thread checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool checkpointWanted_ = false;
  bool checkpointStop_ = false;
  bool sweepWanted_ = false;  // a reader opened the first transaction while the checkpointer slept
  std::mutex writeGate_;      // held by the writer around each batch, by the checkpointer's catch-up pass
};

}  // namespace cloud
