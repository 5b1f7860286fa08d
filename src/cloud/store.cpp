/*
 * Picks a database backend from a setting's text and supplies the Store behaviour that backends
 * may inherit. openStore tells SQLite from PostgreSQL by prefix or by libpq's parser and passes on
 * the options that backend uses, while describeDatabase rebuilds the setting for messages without
 * its password. The default asynchronous calls run the blocking ones on the caller's thread, and
 * the default tuning and history calls report failure, so a backend overrides the ones it
 * supports.
 */
#include "cloud/store.h"

#include <libpq-fe.h>

#include <chrono>
#include <vector>

#include "cloud/store_postgres.h"
#include "cloud/store_sqlite.h"

namespace cloud {

namespace {

// rfind with position 0 can match only at the very start, so a long text is not searched through;
// a text shorter than the prefix gives npos.
bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

// A URL is recognised by its scheme alone, even if the rest is malformed, so callers that parse it
// must still handle a failed parse.
bool isPostgresDatabase(const std::string& database) {
  if (startsWith(database, "postgresql://") || startsWith(database, "postgres://")) {
    return true;
  }
  // The prefix is tested first because a file name may contain '=': "sqlite:a=b.db" must not reach
  // the keyword parser.
  if (startsWith(database, "sqlite:") || database.find('=') == std::string::npos) {
    return false;
  }
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(database.c_str(), &parseError);
  PQfreemem(parseError);
  PQconninfoFree(options);
  return options != nullptr;
}

// The callback gets the status by reference to a local, so one that needs it after returning must
// copy it; the text is moved in and is the callback's to keep.
void Store::readRecordAsync(const std::string& path, RecordDone done) {
  std::optional<std::string> json;
  const StoreStatus status = readRecord(path, &json);
  const RecordDone call = std::move(done);  // taken by value for the stores that keep it
  call(status, std::move(json));
}

// A failed lookup also arrives with an empty optional, so the callback must check the status
// before reading that as "no such account".
void Store::findAccountAsync(const std::string& uid, AccountDone done) {
  std::optional<Bytes> tokenHash;
  const StoreStatus status = findAccount(uid, &tokenHash);
  const AccountDone call = std::move(done);  // taken by value for the stores that keep it
  call(status, std::move(tokenHash));
}

void Store::findUidByTokenHashAsync(const Bytes& tokenHash, OwnerDone done) {
  std::optional<std::string> uid;
  const StoreStatus status = findUidByTokenHash(tokenHash, &uid);
  const OwnerDone call = std::move(done);  // taken by value for the stores that keep it
  call(status, std::move(uid));
}

// The callback is finished before this returns and nothing keeps it, so a const reference is
// enough here.
void Store::writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                             const WriteDone& done) {
  done(writeRecord(path, json, updated));
}

StoreStatus Store::publishTuning(const std::string&, std::int64_t, std::int64_t*) {
  return StoreStatus::failure(std::string(backendName()) + " keeps no tunings");
}

StoreStatus Store::listTunings(std::vector<TuningVersion>*) {
  return StoreStatus::failure(std::string(backendName()) + " keeps no tunings");
}

// Fails instead of answering ok with nothing, so that a backend without tunings is not mistaken
// for one where none is active. The output is left untouched, as in the other defaults.
StoreStatus Store::activeTuning(std::optional<TuningVersion>*) {
  return StoreStatus::failure(std::string(backendName()) + " keeps no tunings");
}

StoreStatus Store::activateTuning(std::int64_t, bool*) {
  return StoreStatus::failure(std::string(backendName()) + " keeps no tunings");
}

namespace {
// backendName is virtual, so the message names the actual backend although the call comes from the
// base class.
StoreStatus noHistory(const Store& store) {
  return StoreStatus::failure(std::string(store.backendName()) + " keeps no record history");
}
}  // namespace

StoreStatus Store::addSnapshots(const std::vector<RecordSnapshot>&) {
  return noHistory(*this);
}

StoreStatus Store::newestSnapshotTime(const std::string&, std::optional<std::int64_t>*) {
  return noHistory(*this);
}

StoreStatus Store::listSnapshots(const std::string&, bool, std::vector<RecordSnapshot>*) {
  return noHistory(*this);
}

// The callback is not run, so a caller that counts what it receives must look at the status to
// tell this from an empty history.
StoreStatus Store::scanSnapshots(std::int64_t, const std::function<void(RecordSnapshot&&)>&) {
  return noHistory(*this);
}

StoreStatus Store::scanRecords(const std::string&, const std::function<void(RecordSnapshot&&)>&) {
  return noHistory(*this);
}

StoreStatus Store::pruneSnapshots(std::int64_t, std::int64_t*) {
  return noHistory(*this);
}

std::unique_ptr<Store> openStore(const std::string& database, const StoreOptions& options,
                                 std::string* error) {
  if (startsWith(database, "sqlite:")) {
    // 7 is the length of "sqlite:", so "sqlite:a.db" opens "a.db".
    const std::string path = database.substr(7);
    if (path.empty()) {
      *error = "the database setting \"sqlite:\" names no file";
      return nullptr;
    }
    return SqliteStore::open(path, options.connections, error);
  }
  if (isPostgresDatabase(database)) {
    return PostgresStore::open(database, options.connections, options.writers,
                               std::chrono::milliseconds(options.timeoutMs), error);
  }
  *error = "unknown database \"" + describeDatabase(database) +
           "\": use sqlite:PATH, postgresql://USER@HOST[:PORT][,HOST2[:PORT2]...]/DB or a libpq keyword "
           "string such as \"host=HOST port=PORT dbname=DB\"";
  return nullptr;
}

// Only the user, hosts, ports and database name are copied out, so a password or any other option
// is left behind. A setting of neither kind is replaced by a fixed text, since it may be a
// mistyped one with a password in it.
std::string describeDatabase(const std::string& database) {
  if (!isPostgresDatabase(database)) {
    return startsWith(database, "sqlite:") ? database : std::string("(unrecognised setting)");
  }
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(database.c_str(), &parseError);
  if (options == nullptr) {
    // The parser's message can quote parts of the setting, so it is released unread.
    PQfreemem(parseError);
    return "postgresql://(unparsable URL)";
  }
  std::string user, host, port, dbname;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) {
      continue;
    }
    // A host wins over hostaddr in either order: a later host overwrites the address, and a later
    // address is skipped once a host is known.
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
  // Several hosts come as lists, "h1,h2" and "p1,p2" (or one port for all): paired here.
  const auto split = [](const std::string& list) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (std::size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
      items.push_back(list.substr(from, comma - from));
    }
    // The part after the last comma is added even when empty, so an empty list still yields one
    // item and ports.front() below is valid.
    items.push_back(list.substr(from));
    return items;
  };
  const std::vector<std::string> hosts = split(host);
  const std::vector<std::string> ports = split(port);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    out += (i > 0 ? "," : "") + hosts[i];
    // Hosts "h1,h2" with the single port "5432" become "h1:5432,h2:5432"; with ports "1,2" they
    // become "h1:1,h2:2". An unset port adds no colon.
    const std::string& p = ports.size() == hosts.size() ? ports[i] : ports.front();
    if (!p.empty()) {
      out += ":" + p;
    }
  }
  if (!dbname.empty()) {
    out += "/" + dbname;
  }
  return out;
}

}  // namespace cloud
