#pragma once
// The local key/value store on disk: one SQLite file in the data directory.
//
// Every write is its own committed transaction and is on disk when set() returns, so a
// statistic counted just before the app is killed is still there on the next run. The file
// runs in WAL mode with synchronous=FULL: a commit appends to the write-ahead log and syncs it
// once, where the rollback journal would create, sync and delete a journal file on every write
// as well; both are durable, WAL is the cheaper of the two for many one-row writes. If the
// file system refuses WAL, the store stays in the rollback-journal mode, still with FULL syncs.
//
// One object is used from one thread at a time (the game's main thread); it holds prepared
// statements that are not shared across threads.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/key_value_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SqliteKeyValueStore final : public KeyValueStore {
 public:
  // Receives one line for each read or write that failed once the store was open (disk full,
  // file removed underneath us). Reads that fail answer as if the key were absent.
  using ErrorSink = std::function<void(const std::string& line)>;

  static constexpr const char* kFileName = "local.db";

  // Opens `file`, creating it, its folder (see ensureDataDir) and the table when missing. Nothing
  // when that is not possible, with a one-line reason naming the file put into `error` (when
  // given). Without an error sink, later failures go to standard error.
  static std::unique_ptr<SqliteKeyValueStore> open(const std::filesystem::path& file, ErrorSink onError,
                                                   std::string* error);
  // The store file kFileName inside `dataDir`.
  static std::unique_ptr<SqliteKeyValueStore> openInDataDir(const std::filesystem::path& dataDir,
                                                            ErrorSink onError, std::string* error);
  ~SqliteKeyValueStore() override;

  SqliteKeyValueStore(const SqliteKeyValueStore&) = delete;
  SqliteKeyValueStore& operator=(const SqliteKeyValueStore&) = delete;

  std::optional<Entry> get(std::string_view key) const override;
  void set(std::string_view key, const Entry& entry) override;
  std::vector<std::string> keys() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  SqliteKeyValueStore(std::filesystem::path file, ErrorSink onError);
  // The file, its folder, the table and the statements; false with the reason.
  bool setUp(std::string* error);
  void report(const std::string& what) const;

  std::filesystem::path file_;
  ErrorSink onError_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* list_ = nullptr;
};

}  // namespace platform
