#pragma once
// The PostgreSQL backend, for many stateless service instances in front of one database.
//
// Reads go through a pool of connections. Writes go through group commit over a few writer
// connections: each sends the batch it took as a pipeline of prepared statements ending in a
// single Sync, which PostgreSQL runs as one implicit transaction with one WAL flush; with several
// writers committing at once, PostgreSQL also flushes their commits together. Batches touch rows
// in key order, so two writers (of this instance or another) cannot deadlock each other.
// The schema is created or migrated at start under an advisory lock, so instances starting
// together do not race. Every value travels as a bound parameter.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/connection_pool.h"
#include "cloud/store.h"
#include "cloud/write_batcher.h"

struct pg_conn;

namespace cloud {

class PostgresStore final : public Store {
 public:
  // `connections` read connections and `writers` writer connections; 0 picks from the core count.
  static std::unique_ptr<PostgresStore> open(const std::string& url, int connections, int writers,
                                             std::string* error);
  ~PostgresStore() override;

  StoreStatus insertAccount(const std::string& uid, const Bytes& tokenHash, std::int64_t created) override;
  StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) override;
  StoreStatus findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) override;
  StoreStatus readRecord(const std::string& path, std::optional<std::string>* json) override;
  StoreStatus writeRecord(const std::string& path, const std::string& json, std::int64_t updated) override;
  StoreStatus checkWritable() override;
  void close() override;
  const char* backendName() const override { return "postgresql"; }

 private:
  class ConnectionLease;
  struct Query;

  PostgresStore() = default;
  pg_conn* openConnection() const;
  pg_conn* connect(std::string* error) const;
  bool reconnect(pg_conn*& conn, std::string* error) const;
  StoreStatus runRead(const Query& query, std::string* value, bool* found);
  void applyBatch(int writer, std::span<WriteOp* const> batch);
  StoreStatus applyPipeline(pg_conn*& conn, std::span<WriteOp* const> batch, bool* retryable);

  std::string url_;
  std::vector<pg_conn*> writers_;  // writers_[i] is used by the batcher's writer i only
  std::unique_ptr<WriteBatcher> batcher_;

  using Pool = ConnectionPool<pg_conn>;
  Pool pool_;  // the read connections; owned here, freed in the destructor

  std::mutex probeMutex_;     // guards probe_
  pg_conn* probe_ = nullptr;  // checkWritable's own connection, opened on first use
  bool closed_ = false;       // under probeMutex_
};

}  // namespace cloud
