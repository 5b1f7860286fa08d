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

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/connection_pool.h"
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
  void close() override;
  bool readsAreLocal() const override { return true; }
  const char* backendName() const override { return "sqlite"; }

 private:
  struct Reader {
    sqlite3* db = nullptr;
    sqlite3_stmt* readRecord = nullptr;
    sqlite3_stmt* findAccount = nullptr;
    sqlite3_stmt* findUid = nullptr;
  };
  using ReaderPool = ConnectionPool<Reader>;

  SqliteStore() = default;
  bool openWriter(const std::string& path, std::string* error);
  bool openReader(const std::string& path, std::string* error);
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
  sqlite3* checkpointDb_ = nullptr;
  std::thread checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool checkpointWanted_ = false;
  bool checkpointStop_ = false;
  std::mutex writeGate_;  // held by the writer around each batch, by the checkpointer's catch-up pass
};

}  // namespace cloud
