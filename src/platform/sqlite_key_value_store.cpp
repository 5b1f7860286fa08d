/*
 * Keeps the entries in one SQLite table, through a single connection and three statements prepared
 * once and reused. open builds the store and runs setUp, which creates the folder, file and table;
 * a failure there yields no store and a reason. Later reads and writes bind, step and reset a
 * shared statement, and their failures go to the error sink, or to stderr without one, while the
 * caller gets an empty or partial answer.
 */
#include "platform/sqlite_key_value_store.h"

#include <sqlite3.h>

#include <iostream>
#include <utility>

#include "platform/data_dir.h"

namespace platform {
namespace {

// The value column has no declared type, so SQLite keeps exactly the type that was bound
// (a declared INTEGER or TEXT column would convert "42" and 42 into each other).
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  value NOT NULL CHECK (typeof(value) IN ('integer', 'text'))"
    ") WITHOUT ROWID";
constexpr const char* kSelect = "SELECT value FROM entries WHERE key = ?1";
// One statement inserts or replaces, so a key's old value and type give way in a single atomic
// step.
constexpr const char* kUpsert =
    "INSERT INTO entries (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
// SQLite's default collation compares bytes, which gives the order keys() promises.
constexpr const char* kList = "SELECT key FROM entries ORDER BY key";

// Resets a shared statement whatever way the function using it leaves.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    // A select that stopped on a row would otherwise keep its read transaction open. Clearing the
    // bindings also lets go of the copied key and value.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  // A null pointer would bind SQL NULL; an empty key or value is still text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite take its own copy, as the view is only lent. The explicit size
  // means no terminating zero is needed.
  return sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  // The text is fetched before its size, so that the size counts the UTF-8 bytes of that same
  // text.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int size = sqlite3_column_bytes(statement, column);
  return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(size));
}

}  // namespace

SqliteKeyValueStore::SqliteKeyValueStore(std::filesystem::path file, ErrorSink onError)
    : file_(std::move(file)), onError_(std::move(onError)) {}

std::unique_ptr<SqliteKeyValueStore> SqliteKeyValueStore::open(const std::filesystem::path& file,
                                                               ErrorSink onError, std::string* error) {
  std::unique_ptr<SqliteKeyValueStore> store(new SqliteKeyValueStore(file, std::move(onError)));
  if (!store->setUp(error)) {
    return nullptr;
  }
  return store;
}

bool SqliteKeyValueStore::setUp(std::string* error) {
  // A bare file name has no parent folder to create and lands in the working directory.
  if (file_.has_parent_path() && !ensureDataDir(file_.parent_path(), error)) {
    return false;
  }

  // The destructor finalises and closes whatever was made before the failure.
  auto fail = [this, error](const std::string& what) {
    // SQLite hands back a connection even when opening fails, so its message can be read; only a
    // failed allocation leaves `db_` null.
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    if (error != nullptr) {
      *error = "local store " + file_.string() + ": " + what + ": " + reason;
    }
    return false;
  };

  // NOMUTEX leaves the connection without locking of its own, so two threads must not use it at
  // the same time.
  if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return fail("cannot open");
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another copy of the game on the same data directory holds the write lock only for one
  // tiny transaction; wait for it rather than fail.
  sqlite3_busy_timeout(db_, 2000);

  // journal_mode answers the mode now in force; any answer is acceptable (see the header).
  sqlite3_stmt* mode = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &mode, nullptr) != SQLITE_OK) {
    return fail("cannot set up");
  }
  // SQLite opens files lazily, so a file that is not a database may pass the open call and be
  // noticed only when something reads it.
  const int stepped = sqlite3_step(mode);
  sqlite3_finalize(mode);
  if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
    return fail("cannot read or set up the file");
  }

  // With a write-ahead log, FULL syncs the log at every commit; a lower level could lose the
  // latest writes in a power cut.
  if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("cannot create the table");
  }
  if (sqlite3_prepare_v3(db_, kSelect, -1, SQLITE_PREPARE_PERSISTENT, &select_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, kList, -1, SQLITE_PREPARE_PERSISTENT, &list_, nullptr) != SQLITE_OK) {
    return fail("cannot prepare statements");
  }
  return true;
}

std::unique_ptr<SqliteKeyValueStore> SqliteKeyValueStore::openInDataDir(const std::filesystem::path& dataDir,
                                                                        ErrorSink onError,
                                                                        std::string* error) {
  return open(dataDir / kFileName, std::move(onError), error);
}

SqliteKeyValueStore::~SqliteKeyValueStore() {
  // Statements go before the connection, because sqlite3_close refuses to close while one is left.
  // Null is accepted throughout, so this also cleans up after a setUp that stopped halfway.
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  sqlite3_finalize(list_);
  sqlite3_close(db_);
}

std::optional<KeyValueStore::Entry> SqliteKeyValueStore::get(std::string_view key) const {
  StatementUse use(select_);
  if (bindText(select_, 1, key) != SQLITE_OK) {
    report("cannot read key '" + std::string(key) + "'");
    return std::nullopt;
  }
  const int result = sqlite3_step(select_);
  if (result == SQLITE_DONE) {
    return std::nullopt;
  }
  if (result != SQLITE_ROW) {
    report("cannot read key '" + std::string(key) + "'");
    return std::nullopt;
  }
  if (sqlite3_column_type(select_, 0) == SQLITE_INTEGER) {
    return Entry{sqlite3_column_int64(select_, 0)};
  }
  // The table's CHECK admits only integers and text, so this is text. It is copied out before
  // `use` resets the statement, which would invalidate SQLite's pointer.
  return Entry{columnText(select_, 0)};
}

void SqliteKeyValueStore::set(std::string_view key, const Entry& entry) {
  StatementUse use(upsert_);
  int result = bindText(upsert_, 1, key);
  if (result == SQLITE_OK) {
    if (const auto* number = std::get_if<std::int64_t>(&entry)) {
      result = sqlite3_bind_int64(upsert_, 2, *number);
    } else {
      result = bindText(upsert_, 2, std::get<std::string>(entry));
    }
  }
  if (result == SQLITE_OK) {
    result = sqlite3_step(upsert_);
  }
  // `result` holds the first failure, or SQLITE_DONE after a completed write, so this one test
  // covers binding and stepping alike.
  if (result != SQLITE_DONE) {
    report("cannot write key '" + std::string(key) + "'");
  }
}

std::vector<std::string> SqliteKeyValueStore::keys() const {
  StatementUse use(list_);
  std::vector<std::string> names;
  int result;
  while ((result = sqlite3_step(list_)) == SQLITE_ROW) {
    names.push_back(columnText(list_, 0));
  }
  // After an error midway the names gathered so far are still returned.
  if (result != SQLITE_DONE) {
    report("cannot list the keys");
  }
  return names;
}

void SqliteKeyValueStore::report(const std::string& what) const {
  // sqlite3_errmsg describes the latest call on the connection, so callers report before their
  // StatementUse resets the statement.
  const std::string line = "local store " + file_.string() + ": " + what + ": " + sqlite3_errmsg(db_);
  if (onError_) {
    onError_(line);
  } else {
    std::cerr << line << '\n';
  }
}

}  // namespace platform
