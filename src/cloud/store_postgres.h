#pragma once
// The PostgreSQL backend, for many stateless service instances in front of one database.
//
// Reads are gathered the way writes are: the read connections each take what waits and send it
// as one pipeline (every record read in one statement, `path = ANY(...)`, every account lookup in
// another) ending in a single Sync, so a thousand waiting reads cost PostgreSQL a few statements
// and one round trip instead of a thousand. Writes go through group commit over a few writer
// connections: each sends the batch it took as a pipeline of prepared statements ending in a
// single Sync, which PostgreSQL runs as one implicit transaction with one WAL flush; with several
// writers committing at once, PostgreSQL also flushes their commits together. Batches touch rows
// in key order, so two writers (of this instance or another) cannot deadlock each other.
// Both kinds are also offered without waiting (the *Async calls): the caller, an event loop, hands
// its request in and is called back from the connection's thread, so no thread sits blocked per
// request. Reads an event loop hands in go out on that loop's own connection instead
// (store_postgres_loop.h): sent and answered on the loop, with no other thread in between, the
// shared read lanes serving them only while the loop has no connection ready. The schema is
// created or migrated at start under an advisory lock, so instances starting together do not
// race. Every value travels as a bound parameter.
//
// Every call has a deadline (`timeout` from when it was handed in): a call the server has not
// answered by then fails (503 for the client), its connection is given up and replaced
// (store_postgres_link.h), so a hung server costs a request its timeout, never a lane for good.
// A write given up on may still commit once the server runs again, from its abandoned backend;
// so that it cannot land after a later, acknowledged write of the same record, the writers end
// those backends (or see them gone) before they commit anything else. An instance knows only its
// own such backends: a player whose retry reaches another instance right as the server resumes
// is not covered by this.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/store.h"
#include "cloud/store_postgres_link.h"
#include "cloud/write_batcher.h"

struct pg_conn;

namespace cloud {

struct PgLoopRead;

class PostgresStore final : public Store {
 public:
  // `connections` read connections and `writers` writer connections; 0 picks from the core count.
  // Each call fails once `timeout` has passed since it was handed in.
  static std::unique_ptr<PostgresStore> open(const std::string& url, int connections, int writers,
                                             std::chrono::milliseconds timeout, std::string* error);
  ~PostgresStore() override;

  StoreStatus insertAccount(const std::string& uid, const Bytes& tokenHash, std::int64_t created) override;
  StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) override;
  StoreStatus findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) override;
  StoreStatus readRecord(const std::string& path, std::optional<std::string>* json) override;
  StoreStatus writeRecord(const std::string& path, const std::string& json, std::int64_t updated) override;
  void readRecordAsync(const std::string& path, RecordDone done) override;
  void findAccountAsync(const std::string& uid, AccountDone done) override;
  void findUidByTokenHashAsync(const Bytes& tokenHash, OwnerDone done) override;
  void writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                        const WriteDone& done) override;
  bool callsAreAsync() const override { return true; }
  StoreStatus publishTuning(const std::string& json, std::int64_t published, std::int64_t* version) override;
  StoreStatus listTunings(std::vector<TuningVersion>* versions) override;
  StoreStatus activeTuning(std::optional<TuningVersion>* tuning) override;
  StoreStatus activateTuning(std::int64_t version, bool* found) override;
  std::shared_ptr<void> attachLoop(boost::asio::io_context& loop) override;
  // The records' history (end of store_postgres.cpp), on the tunings' connection.
  StoreStatus addSnapshots(const std::vector<RecordSnapshot>& snapshots) override;
  StoreStatus newestSnapshotTime(const std::string& path, std::optional<std::int64_t>* taken) override;
  StoreStatus listSnapshots(const std::string& path, bool json,
                            std::vector<RecordSnapshot>* snapshots) override;
  StoreStatus scanSnapshots(std::int64_t since, const std::function<void(RecordSnapshot&&)>& each) override;
  StoreStatus scanRecords(const std::string& prefix,
                          const std::function<void(RecordSnapshot&&)>& each) override;
  StoreStatus pruneSnapshots(std::int64_t before, std::int64_t* removed) override;
  StoreStatus checkWritable() override;
  void close() override;
  const char* backendName() const override { return "postgresql"; }

 private:
  struct ReadOp;

  PostgresStore() = default;
  // libpq waits on a host at least `atLeastSeconds` (its own least is 2 s) before the next one.
  pg_conn* openConnection(long long atLeastSeconds = 2) const;
  // A session ready for the statements, bounded by the connect timeout.
  PgSession openSession(std::string* error) const;
  std::unique_ptr<PgLink> makeLink() const;
  void postRead(ReadOp* op);
  // Posts a read whose answer is text (a record, an owner's uid) and hands it to `done`.
  void postTextRead(ReadOp* op, RecordDone done);
  void postAccountRead(ReadOp* op, AccountDone done);
  void fallBack(PgLoopRead&& read);
  StoreStatus runRead(ReadOp& op);
  void applyReads(int lane, std::span<ReadOp* const> batch);
  PgWait readPipeline(pg_conn* conn, std::span<ReadOp* const> batch, PgDeadline deadline,
                      StoreStatus* status);
  void applyBatch(int writer, std::span<WriteOp* const> batch);
  StoreStatus applyPipeline(PgLink& link, std::span<WriteOp* const> batch, PgDeadline deadline,
                            bool* retryable, bool* lost);
  // Ends the backends of given-up writer connections, or sees them gone; false while any runs
  // or the server could not be asked (*wait then says why).
  bool settleAbandoned(pg_conn* conn, PgDeadline deadline, PgWait* wait, std::string* error);
  StoreStatus timedOut() const;

  std::string url_;
  std::chrono::milliseconds timeout_{2000};
  std::vector<std::unique_ptr<PgLink>> writers_;  // writers_[i] is used by the batcher's writer i only
  std::unique_ptr<WriteBatcher> batcher_;

  std::vector<std::unique_ptr<PgLink>> readers_;  // readers_[i] is used by read lane i only
  std::unique_ptr<BatchQueue<ReadOp>> reads_;

  std::mutex abandonedMutex_;
  std::vector<std::string> abandoned_;  // backends of writer connections given up mid-write

  std::mutex probeMutex_;          // guards probe_
  std::unique_ptr<PgLink> probe_;  // checkWritable's own connection
  bool closed_ = false;            // under probeMutex_

  // The tunings' own connection (store.h says why), opened on first use.
  StoreStatus withTuningConnection(const std::function<StoreStatus(pg_conn*)>& work);
  std::mutex tuningMutex_;  // guards tuningConn_ and tuningClosed_
  pg_conn* tuningConn_ = nullptr;
  bool tuningClosed_ = false;
};

}  // namespace cloud
