#pragma once
// The one interface between the service's rules (accounts, records) and a database.
//
// Three tables, the same in every backend:
//   accounts(uid TEXT PRIMARY KEY, token_hash BLOB/bytea UNIQUE, created INTEGER/bigint)
//   records(path TEXT PRIMARY KEY, json TEXT, updated INTEGER/bigint)
//   tunings(version INTEGER/bigint PRIMARY KEY, published INTEGER/bigint, json TEXT, active 0/1)
//   record_history(path TEXT, taken INTEGER/bigint, json TEXT), unique on (path, taken)
// Times are Unix seconds. Every method may be called from many threads at once. A write method
// returns only once its change is durable: committed and synced to disk, so that it survives a
// kill of the process (and, on a disk that honours fsync, a loss of power).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/crypto.h"

namespace boost::asio {
class io_context;
}

namespace cloud {

enum class StoreCode {
  ok,
  duplicate,  // insertAccount: that uid exists already; nothing was changed
  failed,     // the database could not do it (down, disk full, closed); `message` says why
};

struct StoreStatus {
  StoreCode code = StoreCode::ok;
  std::string message;  // empty unless failed; for the operator's log, never for the client

  bool ok() const { return code == StoreCode::ok; }
  static StoreStatus failure(std::string why) { return {StoreCode::failed, std::move(why)}; }
};

// One published tuning document, kept as the text it was published with (the service never
// reads inside it; the publish command checked it). At most one version is active: the one
// served. Versions count up from 1 and are never reused.
struct TuningVersion {
  std::int64_t version = 0;
  std::int64_t published = 0;  // Unix seconds
  std::string json;
  bool active = false;
};

// A copy of the record at `path` as it was written at `taken` (Unix seconds).
struct RecordSnapshot {
  std::string path;
  std::int64_t taken = 0;
  std::string json;
};

class Store {
 public:
  virtual ~Store() = default;

  // Adds an account. `duplicate` when the uid is taken.
  virtual StoreStatus insertAccount(const std::string& uid, const Bytes& tokenHash, std::int64_t created) = 0;
  // The stored token hash of `uid` into `*tokenHash`, or std::nullopt when there is no such account.
  virtual StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* tokenHash) = 0;
  // The uid whose token hash is `tokenHash`, or std::nullopt.
  virtual StoreStatus findUidByTokenHash(const Bytes& tokenHash, std::optional<std::string>* uid) = 0;

  // The JSON text stored at `path`, or std::nullopt when nothing is.
  virtual StoreStatus readRecord(const std::string& path, std::optional<std::string>* json) = 0;
  // Replaces the whole value at `path`.
  virtual StoreStatus writeRecord(const std::string& path, const std::string& json, std::int64_t updated) = 0;

  // The same calls for a caller that must not wait (an event loop): `done` runs exactly once with
  // what the blocking call would have returned. With callsAreAsync() it runs later on one of the
  // store's own threads, where it must not block either (it may start another asynchronous
  // call), except for the reads of a store whose readsAreLocal(), which may answer before
  // returning; without, the default here runs the blocking call and `done` before returning.
  using RecordDone = std::function<void(const StoreStatus&, std::optional<std::string>)>;
  using AccountDone = std::function<void(const StoreStatus&, std::optional<Bytes>)>;
  using OwnerDone = std::function<void(const StoreStatus&, std::optional<std::string>)>;
  using WriteDone = std::function<void(const StoreStatus&)>;
  // The callbacks are taken by value, so that a store keeps them by moving, never copying.
  virtual void readRecordAsync(const std::string& path, RecordDone done);
  virtual void findAccountAsync(const std::string& uid, AccountDone done);
  virtual void findUidByTokenHashAsync(const Bytes& tokenHash, OwnerDone done);
  virtual void writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                                const WriteDone& done);
  // True when the asynchronous calls above never block their caller (beyond a local read).
  virtual bool callsAreAsync() const { return false; }
  // Called on an event loop's thread before the loop serves anything. The store may keep
  // resources there (its own connections, watched by the loop), and while what it returns is
  // held, asynchronous calls made on that thread may be answered on the loop itself. The loop
  // releases it, on its thread, once it serves no connection any more; the store outlives it.
  // nullptr: nothing is kept.
  virtual std::shared_ptr<void> attachLoop(boost::asio::io_context& loop) {
    (void)loop;
    return nullptr;
  }

  // The tunings: rare operator writes and a read the service caches, so every backend runs them
  // blocking on a connection of their own, apart from the records' traffic.
  // Adds `json` as the next version and makes it the active one, in one transaction.
  virtual StoreStatus publishTuning(const std::string& json, std::int64_t published, std::int64_t* version);
  // Every version, newest first.
  virtual StoreStatus listTunings(std::vector<TuningVersion>* versions);
  // The active version, or std::nullopt when none is (nothing published, or rolled back to none).
  virtual StoreStatus activeTuning(std::optional<TuningVersion>* tuning);
  // Makes `version` the only active one; 0 makes none active. *found is false (and nothing
  // changes) when there is no such version.
  virtual StoreStatus activateTuning(std::int64_t version, bool* found);

  // The records' history (cloud/record_history.h decides when a snapshot is taken): rare writes
  // and operators' reads, so every backend runs them blocking, on the tunings' connection.
  // Adds the snapshots in one transaction; one at the same path and second as a kept one
  // replaces it.
  virtual StoreStatus addSnapshots(const std::vector<RecordSnapshot>& snapshots);
  // The newest snapshot's time at `path`, or std::nullopt when it has none.
  virtual StoreStatus newestSnapshotTime(const std::string& path, std::optional<std::int64_t>* taken);
  // The snapshots at `path`, oldest first; with `json` false their texts are left empty.
  virtual StoreStatus listSnapshots(const std::string& path, bool json,
                                    std::vector<RecordSnapshot>* snapshots);
  // Every snapshot taken at or after `since`, in path then time order, handed to `each`.
  virtual StoreStatus scanSnapshots(std::int64_t since, const std::function<void(RecordSnapshot&&)>& each);
  // Every record whose path starts with `prefix` (a plain prefix, no pattern), handed to `each`
  // as a snapshot whose time is the record's last write.
  virtual StoreStatus scanRecords(const std::string& prefix,
                                  const std::function<void(RecordSnapshot&&)>& each);
  // Deletes the snapshots taken before `before`; how many into *removed.
  virtual StoreStatus pruneSnapshots(std::int64_t before, std::int64_t* removed);

  // Whether a write could be made durable now (the disk has room, the server is up and not
  // read-only), tried without changing any stored value; ok when it could. May block for as long
  // as a write can. A store that cannot tell answers ok.
  virtual StoreStatus checkWritable() { return {}; }

  // Finishes the writes already handed in, then releases the database. Calls after close fail.
  virtual void close() = 0;

  // True when a read never waits on another request, a lock or the network, only on local files
  // (SQLite in WAL mode: readers see the last commit while the writer appends). The HTTP server
  // then answers reads on its event loops instead of handing them to a worker.
  virtual bool readsAreLocal() const { return false; }

  // "sqlite" or "postgresql", for logs and metrics.
  virtual const char* backendName() const = 0;
};

struct StoreOptions {
  // SQLite: connections that serve reads beside the one writer. PostgreSQL: the pool that
  // serves reads. 0 picks a size from the core count.
  int connections = 0;
  // PostgreSQL: connections that commit writes, each taking the next batch that waits, so that
  // several commits are in flight and PostgreSQL groups their WAL flushes. 0 picks from the core
  // count. SQLite has one writer whatever this says: the file takes one write transaction at a time.
  int writers = 0;
  // PostgreSQL: every call fails once this has passed since it was handed in, however the
  // server behaves (a hung server costs a request this long, not minutes). SQLite, a local file,
  // waits on its own busy timeout instead.
  int timeoutMs = 2000;
};

// Opens the store that `database` names: "sqlite:PATH", a "postgresql://" / "postgres://" URL
// (libpq's, several hosts included: postgresql://h1:5432,h2:5432/db?target_session_attrs=
// read-write) or a libpq keyword string ("host=h1,h2 port=5432 dbname=db"); a password is better
// left to PGPASSWORD or ~/.pgpass. Creates or migrates the schema. nullptr and a reason in
// *error when that fails; the reason never holds a password.
std::unique_ptr<Store> openStore(const std::string& database, const StoreOptions& options,
                                 std::string* error);

// `database` with any password removed, fit for a log line.
std::string describeDatabase(const std::string& database);

// True when `database` names a PostgreSQL server: a URL of that scheme, or a keyword string
// libpq can parse.
bool isPostgresDatabase(const std::string& database);

}  // namespace cloud
