/*
 * Picks a database backend from the prefix of a setting, describes that setting for logs, and
 * supplies the asynchronous store calls for backends without their own. Those defaults make the
 * blocking call on the caller's thread and pass its result to the callback. openStore uses
 * describeDatabase for its own error, so an unrecognised setting is not echoed.
 */
#include "cloud/store.h"

#include <libpq-fe.h>

#include "cloud/store_postgres.h"
#include "cloud/store_sqlite.h"

namespace cloud {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the text is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

bool isPostgres(const std::string& database) {
  return startsWith(database, "postgresql://") || startsWith(database, "postgres://");
}

}  // namespace

// The callback has already run when this returns, so a caller must not hold a lock that `done`
// also takes. The same goes for the three defaults below.
void Store::readRecordAsync(const std::string& path, const RecordDone& done) {
  std::optional<std::string> json;
  const StoreStatus status = readRecord(path, &json);
  done(status, std::move(json));
}

void Store::findAccountAsync(const std::string& uid, const AccountDone& done) {
  std::optional<Bytes> tokenHash;
  const StoreStatus status = findAccount(uid, &tokenHash);
  done(status, std::move(tokenHash));
}

void Store::findUidByTokenHashAsync(const Bytes& tokenHash, const OwnerDone& done) {
  std::optional<std::string> uid;
  const StoreStatus status = findUidByTokenHash(tokenHash, &uid);
  done(status, std::move(uid));
}

void Store::writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                             const WriteDone& done) {
  done(writeRecord(path, json, updated));
}

std::unique_ptr<Store> openStore(const std::string& database, const StoreOptions& options,
                                 std::string* error) {
  if (startsWith(database, "sqlite:")) {
    // Skips the 7 characters of "sqlite:", so "sqlite:a.db" opens "a.db".
    const std::string path = database.substr(7);
    if (path.empty()) {
      *error = "the database setting \"sqlite:\" names no file";
      return nullptr;
    }
    return SqliteStore::open(path, options.connections, error);
  }
  if (isPostgres(database)) {
    return PostgresStore::open(database, options.connections, options.writers, error);
  }
  *error = "unknown database \"" + describeDatabase(database) + "\": use sqlite:PATH or postgresql://...";
  return nullptr;
}

std::string describeDatabase(const std::string& database) {
  if (!isPostgres(database)) {
    return startsWith(database, "sqlite:") ? database : std::string("(unrecognised setting)");
  }
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(database.c_str(), &parseError);
  if (options == nullptr) {
    // The parse error is freed unread, because libpq may quote parts of the URL in it.
    PQfreemem(parseError);
    return "postgresql://(unparsable URL)";
  }
  std::string user, host, port, dbname;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // A null value means that the URL did not give this option.
    if (o->val == nullptr) {
      continue;
    }
    // Only the parts named here are copied, so a password or any other option drops out. A host
    // name wins over hostaddr whichever comes first.
    const std::string key = o->keyword;
    if (key == "user") {
      user = o->val;
    } else if (key == "host" || (key == "hostaddr" && host.empty())) {
      host = o->val;
    } else if (key == "port") {
      port = o->val;
    } else if (key == "dbname") {
      dbname = o->val;
    }
  }
  PQconninfoFree(options);
  std::string out = "postgresql://";
  if (!user.empty()) {
    out += user + "@";
  }
  out += host;
  if (!port.empty()) {
    out += ":" + port;
  }
  if (!dbname.empty()) {
    out += "/" + dbname;
  }
  return out;
}

}  // namespace cloud
