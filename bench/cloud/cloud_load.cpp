// cloud_load: our load generator for candyworks-cloud, an honest client.
//
// For every backend × accounts × record size it makes a fresh database, seeds the accounts
// (timed on their own), starts candyworks-cloud as a separate process (--in-process runs it
// inside this one instead), and for every client count measures durable writes and then reads,
// each request on a random account, each read's body checked against that account's last
// acknowledged write. Beside every row it measures, in the same run, the limits the row is
// bounded by: PostgreSQL's own pgbench running the same upsert and the same prepared select,
// and a bare HTTP server that answers without doing anything. A mismatch or a failed request
// fails the run (exit status 1).
//
// A limit is only a limit if its own client is not what holds it back. In the first round of
// every row, pgbench's threads (-j) and the generator's own threads are doubled until doubling
// them no longer raises the rate; every round then runs the count found and its double and keeps
// the better, and the tables print how each figure was run, with the trail of that check.
// Everything this program starts (the service, the bare server, pgbench) runs on the cores it
// was given itself (taskset on the whole command pins them all alike); it says which, and warns
// when PostgreSQL's server runs on other cores than the rest.

#include <glob.h>
#include <libpq-fe.h>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bare_http.h"
#include "child_process.h"
#include "cloud/service.h"
#include "cloud/store.h"
#include "load_accounts.h"
#include "load_phase.h"
#include "store_phase.h"

namespace {

using namespace cloud::load;
using Clock = std::chrono::steady_clock;

// prepare() appends an underscore and the combination's index, so the first one works in
// candyworks_load_0.
constexpr const char* kLoadDatabase = "candyworks_load";

struct Options {
  std::vector<std::string> backends;
  std::string postgres;  // a local server's URL; the run uses its own database there
  std::vector<long long> clients{1, 16, 64};
  std::vector<long long> accounts{10000};
  std::vector<long long> recordBytes{300};
  std::vector<long long> connections;  // extra phases with many keep-alive connections
  double seconds = 3;
  int rounds = 1;  // each row measured this many times, in turns with the others; medians shown
  long long maxRequests = 2000000;
  int loadThreads = 0;     // the generator's threads; 0: found by doubling (see Calibrated)
  int pgbenchThreads = 0;  // pgbench's -j; 0: found by doubling
  int seedThreads = 64;
  bool inProcess = false;
  bool references = true;
  std::string serviceBinary = CANDYWORKS_CLOUD_BINARY;
  std::string pgbench;
  Environment serviceEnv;  // extra CANDYWORKS_* settings for the service
};

// How many client threads a phase runs with. Unless given, found in the row's first round: from
// `first`, doubled while doubling raises the rate by more than kGain, up to one thread per client.
// The count kept is the last one whose doubling did not pay. On a shared machine one such check
// can be thrown by a burst of other work, so every round runs both the count kept and its double
// and takes the better: a round's figure is then never held back by a count that was too few.
// `trail` holds every step of the check, and how often the double won, for the report.
struct Calibrated {
  static constexpr double kGain = 0.05;
  int threads = 0;      // 0: not chosen yet
  int doubled = 0;      // the count run beside it: twice as many, at most one per client
  bool given = false;   // from the command line: run as given, nothing checked
  bool atMost = false;  // one thread per client already: nothing to double
  int rounds = 0;       // rounds run, and in how many the double did better
  int doubledBetter = 0;
  std::string trail;
};

// One round's figures for one row; the table shows each figure's median over the rounds.
struct Figures {
  double writes = 0, writeP50 = 0, writeP99 = 0;
  double reads = 0, readP50 = 0, readP99 = 0;
  double pgUpsert = 0, pgSelect = 0;       // pgbench, transactions/s; 0 = not measured
  double barePut = 0, bareGet = 0;         // the bare HTTP server, requests/s
  double storeWrites = 0, storeReads = 0;  // the store alone, called in this process
  long long problems = 0;                  // failed requests and mismatched reads
};

struct Row {
  std::string backend;
  long long accounts = 0;
  long long bytes = 0;
  long long clients = 0;
  double seedSeconds = 0;
  std::vector<Figures> rounds;
  // The thread counts every round of this row uses, chosen in its first.
  Calibrated serviceWrites, serviceReads, barePut, bareGet, pgUpsert, pgSelect;

  // The median over the rounds of part/whole, each round's figure against its own limit; 0 when
  // a limit was not measured.
  double medianRatio(double Figures::*part, double Figures::*whole) const {
    // Writes of 100, 60 and 90 against limits of 50, 20 and 60 give ratios 2, 3 and 1.5, so the
    // result is 2; dividing the medians, 90 by 50, would give 1.8 and mix figures from different
    // rounds.
    std::vector<double> v;
    for (const Figures& f : rounds) {
      if (f.*part > 0 && f.*whole > 0) {
        v.push_back(f.*part / f.*whole);
      }
    }
    std::sort(v.begin(), v.end());
    // An odd count takes the middle value, an even one the mean of the two in the middle: 1.5, 2,
    // 3, 4 gives 2.5.
    return v.empty() ? 0
                     : (v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
  }

  // Takes the median of each field on its own, through pointers to members, so the figures
  // returned together may come from different rounds. A new double field in Figures must be added
  // to the list below, or it stays 0 in the tables.
  Figures median() const {
    Figures m;
    auto pick = [&](double Figures::*field) {
      std::vector<double> v;
      for (const Figures& f : rounds) {
        v.push_back(f.*field);
      }
      std::sort(v.begin(), v.end());
      m.*field =
          v.empty() ? 0 : (v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    };
    for (double Figures::*field :
         {&Figures::writes, &Figures::writeP50, &Figures::writeP99, &Figures::reads, &Figures::readP50,
          &Figures::readP99, &Figures::pgUpsert, &Figures::pgSelect, &Figures::barePut, &Figures::bareGet,
          &Figures::storeWrites, &Figures::storeReads}) {
      pick(field);
    }
    // Problems are summed, because a median would hide a failure that happened in one round only.
    for (const Figures& f : rounds) {
      m.problems += f.problems;
    }
    return m;
  }
};

// A leading slash is libpq's notation for a Unix socket directory, which is local by nature.
// front() needs a non-empty string; parsePostgres() fills in a default host before it asks.
bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 || host.front() == '/';
}

struct PgTarget {
  std::string host, port, user, password;
};

// Splits the URL with libpq's own parser, without connecting, and keeps the four parts needed to
// build other URLs and pgbench's environment. An explicit host is preferred to hostaddr, a missing
// one becomes the loopback address, and a host that fails isLoopbackHost() is refused.
std::optional<PgTarget> parsePostgres(const std::string& url, std::string* error) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &parseError);
  if (options == nullptr) {
    PQfreemem(parseError);
    *error = "cannot parse the PostgreSQL URL";
    return std::nullopt;
  }
  PgTarget t;
  // libpq returns an array of all the options it knows, ended by a null keyword; options the URL
  // leaves out have a null value.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string key = o->keyword;
    const std::string value = o->val != nullptr ? o->val : "";
    if (key == "host" || (key == "hostaddr" && t.host.empty())) {
      t.host = value;
    } else if (key == "port") {
      t.port = value;
    } else if (key == "user") {
      t.user = value;
    } else if (key == "password") {
      t.password = value;
    }
  }
  PQconninfoFree(options);
  if (t.host.empty()) {
    t.host = "127.0.0.1";
  }
  if (!isLoopbackHost(t.host)) {
    *error = "refusing PostgreSQL on " + t.host + ": cloud_load only uses a server on this machine";
    return std::nullopt;
  }
  return t;
}

// The run's own database URL; the password travels in PGPASSWORD, never in a command line.
std::string loadDatabaseUrl(const PgTarget& t, const std::string& database) {
  // An empty user or port is left out together with its separator, so that libpq applies its own
  // default for it.
  return "postgresql://" + (t.user.empty() ? "" : t.user + "@") + t.host +
         (t.port.empty() ? "" : ":" + t.port) + "/" + database;
}

// Runs one statement and accepts both a plain command and one that returns rows. The error message
// belongs to the result, so it is copied before PQclear(), which is due on failure as well.
bool pgExec(PGconn* conn, const std::string& sql, std::string* error) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) {
    *error = sql.substr(0, 40) + ": " + PQresultErrorMessage(r);
  }
  PQclear(r);
  return ok;
}

// Sends the statements one by one over a single connection, each in its own transaction. DROP
// DATABASE, CREATE DATABASE and VACUUM cannot run inside a transaction block, which joining them
// into one string would create.
bool pgRun(const std::string& url, const std::vector<std::string>& statements, std::string* error) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    *error = std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(conn);
    // A failed connection still leaves an object that has to be released.
    PQfinish(conn);
    return false;
  }
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  bool ok = true;
  for (const std::string& sql : statements) {
    // The short circuit skips everything after the first failure, so `error` keeps the message of
    // the statement that failed.
    ok = ok && pgExec(conn, sql, error);
  }
  PQfinish(conn);
  return ok;
}

// Moves the write-ahead log into the database file and cuts the log to zero length, so the service
// does not begin with the seeding's log. sqlite3_close() follows a failed open too, since SQLite
// may hand out a handle even then.
bool sqliteCheckpoint(const std::string& path) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A path given on the command line is used as it is. Otherwise glob() sorts its matches by name
// and the last one is taken, so with directories 14 and 15 the one in 15 is used. An empty result
// means none was found.
std::string findPgbench(const Options& options) {
  if (!options.pgbench.empty()) {
    return options.pgbench;
  }
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/pgbench", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    best = found.gl_pathv[found.gl_pathc - 1];
  }
  globfree(&found);
  return best;
}

// pgbench's transactions per second for `script` with `clients` connections on `threads` threads.
double pgbenchRate(const std::string& pgbench, const PgTarget& t, const std::string& database,
                   const std::string& script, long long clients, int threads, long long accounts,
                   const std::string& body, const Options& options, std::string* error) {
  const int seconds = std::max(1, static_cast<int>(std::lround(options.seconds)));
  std::vector<std::string> argv{pgbench, "-n",
                                "-M",    "prepared",
                                "-c",    std::to_string(clients),
                                "-j",    std::to_string(threads),
                                "-T",    std::to_string(seconds),
                                "-f",    script,
                                "-D",    "accounts=" + std::to_string(accounts)};
  if (!body.empty()) {
    argv.push_back("-D");
    argv.push_back("body=" + body);
  }
  Environment env{{"PGHOST", t.host}, {"PGDATABASE", database}};
  if (!t.port.empty()) {
    env.emplace_back("PGPORT", t.port);
  }
  if (!t.user.empty()) {
    env.emplace_back("PGUSER", t.user);
  }
  int status = 0;
  const std::string out = runToEnd(argv, env, &status);
  const std::size_t at = out.find("tps = ");
  if (status != 0 || at == std::string::npos) {
    *error = "pgbench failed (status " + std::to_string(status) + ")";
    return 0;
  }
  return std::atof(out.c_str() + at + 6);
}

// The cores a process may run on, as a list ("0-5,8"); empty when it cannot be read.
std::string coresOf(pid_t pid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(pid, sizeof set, &set) != 0) {
    return "";
  }
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) {
      continue;
    }
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) {
      ++last;
    }
    out += (out.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
    cpu = last;
  }
  return out;
}

// "cores 0-5" or "all 15 cores (not pinned)", for the report.
std::string describeCores(const std::string& cores) {
  const unsigned all = std::thread::hardware_concurrency();
  const std::string every = all > 1 ? "0-" + std::to_string(all - 1) : "0";
  if (cores.empty()) {
    return "unknown cores";
  }
  return cores == every ? "all " + std::to_string(all) + " cores (not pinned)" : "cores " + cores;
}

// The cores of the PostgreSQL server process that serves one of our connections: a backend
// inherits its server's pinning, so this is what pgbench's and the service's queries run on.
std::string postgresCores(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  std::string cores;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* r = PQexec(conn, "SELECT pg_backend_pid()");
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
      cores = coresOf(static_cast<pid_t>(std::atol(PQgetvalue(r, 0, 0))));
    }
    PQclear(r);
  }
  PQfinish(conn);
  return cores;
}

// The service under test, in a process of its own or in this one.
class ServiceUnderTest {
 public:
  // Both branches make the same choices and have to be changed together: a port picked by the
  // kernel, and keep-alive limits and timeouts large enough that the service does not close the
  // generator's connections in the middle of a phase.
  bool start(const std::string& database, const std::filesystem::path& dir, long long mostConnections,
             const Options& options, std::string* error) {
    const std::string accessLog = (dir / "access.log").string();
    if (options.inProcess) {
      cloud::ServiceSettings s;
      s.listenPort = 0;
      s.database = database;
      // The 64 extra leave room above the largest phase: 64 connections still give a limit of
      // 10000, while 10000 give 10064.
      s.maxConnections = static_cast<std::size_t>(std::max<long long>(10000, mostConnections + 64));
      s.keepAliveMaxRequests = 1000000000;
      s.keepAliveTimeoutSeconds = 120;
      s.readTimeoutMs = 120000;
      s.accessLog = accessLog;
      s.logEvents = false;
      inProcess_ = cloud::Service::start(s, error);
      return inProcess_ != nullptr;
    }
    // Settings go in as variables: a variable the service does not know is ignored, so the
    // generator keeps working across changes to the service's flags.
    Environment env{
        {"CANDYWORKS_DB", database},
        {"CANDYWORKS_LISTEN", "127.0.0.1:0"},
        {"CANDYWORKS_MAX_CONNECTIONS", std::to_string(std::max<long long>(10000, mostConnections + 64))},
        {"CANDYWORKS_KEEPALIVE_MAX", "1000000000"},
        {"CANDYWORKS_KEEPALIVE_TIMEOUT", "120"},
        {"CANDYWORKS_READ_TIMEOUT_MS", "120000"},
        {"CANDYWORKS_ACCESS_LOG", accessLog}};
    env.insert(env.end(), options.serviceEnv.begin(), options.serviceEnv.end());
    process_ = ServerProcess::start({options.serviceBinary}, env, (dir / "service.log").string(), error);
    return process_ != nullptr;
  }

  // Valid only after start() has succeeded and before stop(), when one of the two pointers is set.
  int port() const { return inProcess_ ? inProcess_->port() : process_->port(); }

  // Whichever form is running is stopped and forgotten, so a second call finds both pointers empty
  // and does nothing.
  void stop() {
    if (inProcess_) {
      inProcess_->stop();
      inProcess_.reset();
    }
    if (process_) {
      process_->stop();
      process_.reset();
    }
  }

 private:
  std::unique_ptr<cloud::Service> inProcess_;
  std::unique_ptr<ServerProcess> process_;
};

// Rounds to a whole number and inserts commas from the right: 1234567 becomes 1234,567 and then
// 1,234,567. Stopping at position 0 keeps 100000 from getting a leading comma. Zero means not
// measured and prints as a dash.
std::string rate(double perSecond) {
  if (perSecond <= 0) {
    return "–";
  }
  std::string digits = std::to_string(static_cast<long long>(std::llround(perSecond)));
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string times(double ratio) {
  if (ratio <= 0) {
    return "–";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f×", ratio);
  return text;
}

// "51,058 (1.26×)": a figure with its ratio to a limit, or just the figure.
std::string rateAgainst(double perSecond, double ratio) {
  return ratio > 0 ? rate(perSecond) + " (" + times(ratio) + ")" : rate(perSecond);
}

// A rate and the thread count it was measured with.
struct Measured {
  double rate = 0;
  int threads = 0;
};

// Runs `rateAt` as Calibrated describes: in the first round the check, in every round the count
// kept and its double. Returns the better of those two runs.
Measured runCalibrated(Calibrated& c, int first, int most, const std::string& flag,
                       const std::function<double(int)>& rateAt) {
  ++c.rounds;
  if (c.given) {
    return {rateAt(c.threads), c.threads};
  }
  if (c.threads > 0) {
    const Measured kept{rateAt(c.threads), c.threads};
    if (c.atMost) {
      return kept;
    }
    const Measured doubled{rateAt(c.doubled), c.doubled};
    c.doubledBetter += doubled.rate > kept.rate ? 1 : 0;
    return doubled.rate > kept.rate ? doubled : kept;
  }
  int threads = std::clamp(first, 1, std::max(most, 1));
  Measured kept{rateAt(threads), threads};
  Measured doubled;
  c.trail = flag + std::to_string(threads) + " " + rate(kept.rate) + "/s";
  while (kept.rate > 0) {
    if (threads >= most) {
      c.atMost = true;
      c.trail += " (one thread per client)";
      break;
    }
    const int next = std::min(threads * 2, most);
    doubled = {rateAt(next), next};
    const double gain = doubled.rate / kept.rate - 1;
    char step[96];
    std::snprintf(step, sizeof step, ", %s%d %s/s (%+.0f%%)", flag.c_str(), next, rate(doubled.rate).c_str(),
                  gain * 100);
    c.trail += step;
    if (gain <= Calibrated::kGain) {
      break;
    }
    threads = next;
    kept = doubled;
    doubled = {};
  }
  c.threads = threads;
  c.doubled = std::min(threads * 2, most);
  c.trail += ": " + flag + std::to_string(threads) + " kept";
  if (doubled.rate > kept.rate) {
    ++c.doubledBetter;
    return doubled;
  }
  return kept;
}

// How a figure's rounds ran: "16", or "{16,32}" for the better of 16 and 32 threads each round.
std::string threadsOf(const Calibrated& c) {
  if (c.threads <= 0) {
    return "–";
  }
  if (c.given || c.atMost) {
    return std::to_string(c.threads);
  }
  return "{" + std::to_string(c.threads) + "," + std::to_string(c.doubled) + "}";
}

// Two decimals below 10 and one from there on: 9.876 prints as 9.88 ms and 12.34 as 12.3 ms.
std::string ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.2f ms" : "%.1f ms", value);
  return text;
}

// Exact multiples of 1024 print in KiB, the rest in bytes: 16384 is 16 KiB and 300 is 300 B.
std::string size(long long bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " B";
}

std::string backendLabel(const std::string& backend) {
  return backend == "sqlite" ? "SQLite" : "PostgreSQL";
}

void printTables(const std::vector<Row>& rows, int rounds, const std::string& where) {
  std::printf(
      "\nMedians of %d rounds; each ratio is the median of the rounds' ratios, every figure set against\n"
      "the limit measured in the same round. %s\n",
      rounds, where.c_str());
  std::printf(
      "\n| backend | accounts | record | clients | writes/s | write p50 | write p99 | × pgbench upsert | "
      "reads/s | read p50 | read p99 | × pgbench select | errors |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& r : rows) {
    const Figures m = r.median();
    std::printf("| %s | %s | %s | %lld | %s | %s | %s | %s | %s | %s | %s | %s | %lld |\n",
                backendLabel(r.backend).c_str(), rate(static_cast<double>(r.accounts)).c_str(),
                size(r.bytes).c_str(), r.clients, rate(m.writes).c_str(), ms(m.writeP50).c_str(),
                ms(m.writeP99).c_str(), times(r.medianRatio(&Figures::writes, &Figures::pgUpsert)).c_str(),
                rate(m.reads).c_str(), ms(m.readP50).c_str(), ms(m.readP99).c_str(),
                times(r.medianRatio(&Figures::reads, &Figures::pgSelect)).c_str(), m.problems);
  }
  std::printf(
      "\n| backend | accounts | record | clients | pgbench upsert/s | pgbench select/s | "
      "store alone writes/s (× pgbench) | store alone reads/s (× pgbench) | bare HTTP PUT/s | bare HTTP "
      "GET/s | writes × bare | reads × bare | seeding | how the limits ran |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Row& r : rows) {
    const Figures m = r.median();
    char seeded[32];
    std::snprintf(seeded, sizeof seeded, "%.1f s", r.seedSeconds);
    std::string how;
    if (r.pgUpsert.threads > 0) {
      how = "pgbench -c " + std::to_string(r.clients) + " -j " + threadsOf(r.pgUpsert) + " / -j " +
            threadsOf(r.pgSelect) + "; ";
    }
    how += "bare HTTP: " + threadsOf(r.barePut) + " / " + threadsOf(r.bareGet) +
           " generator threads; service: " + threadsOf(r.serviceWrites) + " / " + threadsOf(r.serviceReads);
    std::printf("| %s | %s | %s | %lld | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                backendLabel(r.backend).c_str(), rate(static_cast<double>(r.accounts)).c_str(),
                size(r.bytes).c_str(), r.clients, rate(m.pgUpsert).c_str(), rate(m.pgSelect).c_str(),
                rateAgainst(m.storeWrites, r.medianRatio(&Figures::storeWrites, &Figures::pgUpsert)).c_str(),
                rateAgainst(m.storeReads, r.medianRatio(&Figures::storeReads, &Figures::pgSelect)).c_str(),
                rate(m.barePut).c_str(), rate(m.bareGet).c_str(),
                times(r.medianRatio(&Figures::writes, &Figures::barePut)).c_str(),
                times(r.medianRatio(&Figures::reads, &Figures::bareGet)).c_str(), seeded, how.c_str());
  }
  std::printf(
      "\nThread checks, first round (a count is kept once doubling it raises the rate by %.0f%% or less;\n"
      "\"{16,32}\" above: every round ran both and took the better):\n",
      Calibrated::kGain * 100);
  for (const Row& r : rows) {
    const std::string label = backendLabel(r.backend) + ", " + rate(static_cast<double>(r.accounts)) +
                              " accounts, " + size(r.bytes) + ", " + std::to_string(r.clients) + " clients";
    const std::pair<const char*, const Calibrated*> checks[] = {
        {"service writes", &r.serviceWrites}, {"service reads", &r.serviceReads},
        {"bare HTTP PUT", &r.barePut},        {"bare HTTP GET", &r.bareGet},
        {"pgbench upsert", &r.pgUpsert},      {"pgbench select", &r.pgSelect}};
    for (const auto& [what, check] : checks) {
      if (!check->trail.empty()) {
        std::string wins;
        if (!check->given && !check->atMost) {
          wins = "; the double did better in " + std::to_string(check->doubledBetter) + " of " +
                 std::to_string(check->rounds) + " rounds";
        }
        std::printf("- %s, %s: %s%s\n", label.c_str(), what, check->trail.c_str(), wins.c_str());
      }
    }
  }
  std::fflush(stdout);
}

// Only prints. Each caller has to record the failure itself, in `passed` or its return value, for
// it to reach the exit status.
void reportProblem(const char* what, const PhaseResult& r) {
  if (!r.passed()) {
    std::fprintf(stderr, "cloud_load: %s: %lld errors, %lld mismatches; first: %s\n", what, r.errors,
                 r.mismatches, r.firstProblem.c_str());
  }
}

// The generator's threads where no check chooses them: the warm-up and the many-connection
// phases, which measure how connections are answered rather than a limit.
constexpr int kPlainLoadThreads = 4;
// Where the doubling starts, for the generator and for pgbench.
constexpr int kFirstThreads = 4;

PhaseSpec phase(Operation operation, long long connections, int threads, const Options& options) {
  PhaseSpec plan;
  plan.operation = operation;
  plan.connections = static_cast<int>(connections);
  plan.seconds = options.seconds;
  plan.maxRequests = options.maxRequests;
  plan.threads = threads;
  return plan;
}

int plainThreads(const Options& options) {
  return options.loadThreads > 0 ? options.loadThreads : kPlainLoadThreads;
}

// One backend × accounts × record size: its own database, seeded accounts, a service serving
// them, and the references it is measured against. Every combination is set up first and they
// are then measured in turns, so that the machine's load drifts over all of them alike.
struct Combination {
  std::string backend;
  long long accounts = 0;
  long long bytes = 0;
  // Starts as the run's temporary folder; prepare() extends it with "c" and the index, so each
  // combination has its own logs, scripts and SQLite file.
  std::filesystem::path dir;
  std::string database;
  std::string pgDatabase;  // PostgreSQL: this combination's database
  // Set for PostgreSQL only; the later steps test it to decide whether the store-alone and pgbench
  // references apply.
  std::optional<PgTarget> pg;
  std::unique_ptr<AccountBook> book;
  ServiceUnderTest service;
  std::unique_ptr<ServerProcess> bare;
  std::unique_ptr<cloud::Store> store;  // the store alone, beside the service, on the same database
  std::string pgbench;
  std::filesystem::path upsertScript, selectScript;
  double seedSeconds = 0;
  // Turns false at the first failed phase and stays so; main() folds it into the exit status.
  bool passed = true;
};

bool prepare(Combination& c, int index, const Options& options) {
  std::string error;
  c.dir = c.dir / ("c" + std::to_string(index));
  std::filesystem::create_directories(c.dir);
  std::fprintf(stderr, "cloud_load: %s, %lld accounts, %lld-byte records: seeding\n", c.backend.c_str(),
               c.accounts, c.bytes);
  if (c.backend == "sqlite") {
    c.database = "sqlite:" + (c.dir / "load.db").string();
  } else {
    c.pg = parsePostgres(options.postgres, &error);
    if (!c.pg) {
      std::fprintf(stderr, "cloud_load: %s\n", error.c_str());
      return false;
    }
    if (!c.pg->password.empty()) {
      setenv("PGPASSWORD", c.pg->password.c_str(), 1);
    }
    c.pgDatabase = std::string(kLoadDatabase) + "_" + std::to_string(index);
    if (!pgRun(
            options.postgres,
            {"DROP DATABASE IF EXISTS " + c.pgDatabase + " WITH (FORCE)", "CREATE DATABASE " + c.pgDatabase},
            &error)) {
      std::fprintf(stderr, "cloud_load: %s\n", error.c_str());
      return false;
    }
    c.database = loadDatabaseUrl(*c.pg, c.pgDatabase);
  }

  c.book =
      std::make_unique<AccountBook>(static_cast<std::size_t>(c.accounts), static_cast<std::size_t>(c.bytes));
  const auto seedStart = Clock::now();
  {
    std::unique_ptr<cloud::Store> store = cloud::openStore(c.database, {}, &error);
    if (!store || !seedAccounts(*store, *c.book, options.seedThreads, &error)) {
      std::fprintf(stderr, "cloud_load: seeding failed: %s\n", error.c_str());
      return false;
    }
    store->close();
  }
  // The seeded rows settle as a long-running service's would: checkpointed, and on PostgreSQL
  // vacuumed and analysed. pgbench's upsert gets a copy of the same rows, so that it does not
  // change what the generator's checks expect.
  if (c.backend == "sqlite") {
    sqliteCheckpoint(c.database.substr(7));
  } else if (!pgRun(c.database,
                    {"VACUUM ANALYZE accounts", "VACUUM ANALYZE records",
                     "CREATE TABLE records_ref (LIKE records INCLUDING ALL)",
                     "INSERT INTO records_ref SELECT * FROM records", "VACUUM ANALYZE records_ref",
                     "CHECKPOINT"},
                    &error)) {
    std::fprintf(stderr, "cloud_load: %s\n", error.c_str());
    return false;
  }
  c.seedSeconds = std::chrono::duration<double>(Clock::now() - seedStart).count();
  std::fprintf(stderr, "cloud_load: seeded %lld accounts in %.1f s (%.0f/s)\n", c.accounts, c.seedSeconds,
               static_cast<double>(c.accounts) / c.seedSeconds);

  long long most = *std::max_element(options.clients.begin(), options.clients.end());
  for (const long long n : options.connections) {
    most = std::max(most, n);
  }
  if (!c.service.start(c.database, c.dir, most, options, &error)) {
    std::fprintf(stderr, "cloud_load: cannot start the service: %s\n", error.c_str());
    return false;
  }
  // Warm-up: every account read once (and checked), so that the figures are those of a service
  // that has been serving these players, not of one that has just started.
  {
    PhaseSpec warm =
        phase(Operation::read, std::min<long long>(64, c.accounts - 1), plainThreads(options), options);
    warm.sweep = true;
    const auto warmStart = Clock::now();
    const PhaseResult r = runPhase(c.service.port(), *c.book, warm);
    std::fprintf(stderr, "cloud_load: warm-up read every account once in %.1f s\n",
                 std::chrono::duration<double>(Clock::now() - warmStart).count());
    reportProblem("warm-up reads", r);
    if (!r.passed() || r.ok != c.accounts) {
      return false;
    }
  }

  if (!options.references) {
    return true;
  }
  // The store alone runs on PostgreSQL only: a second process on one SQLite file would take
  // turns with the service's own writer rather than measure the store.
  if (c.pg) {
    c.store = cloud::openStore(c.database, {}, &error);
  }
  if (c.pg && !c.store) {
    std::fprintf(stderr, "cloud_load: no store-alone reference: %s\n", error.c_str());
  }
  std::vector<std::string> argv{"/proc/self/exe", "--bare-http", std::to_string(c.bytes)};
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    argv[0] = std::string(self, static_cast<std::size_t>(n));
  }
  c.bare = ServerProcess::start(argv, {}, (c.dir / "bare.log").string(), &error);
  if (!c.bare) {
    std::fprintf(stderr, "cloud_load: no bare HTTP reference: %s\n", error.c_str());
  }
  if (c.pg) {
    c.pgbench = findPgbench(options);
    if (c.pgbench.empty()) {
      std::fprintf(stderr, "cloud_load: pgbench not found (Debian's postgresql-15 package has it)\n");
    }
    c.upsertScript = c.dir / "upsert.sql";
    c.selectScript = c.dir / "select.sql";
    const std::string path = "'users/s' || lpad(CAST(:id AS text), 21, '0')";
    std::FILE* f = std::fopen(c.upsertScript.c_str(), "w");
    std::fprintf(f,
                 "\\set id random(0, :accounts - 1)\n"
                 "INSERT INTO records_ref(path, json, updated) VALUES (%s, :body, 1) ON CONFLICT (path) DO "
                 "UPDATE SET json = EXCLUDED.json, updated = EXCLUDED.updated;\n",
                 path.c_str());
    std::fclose(f);
    f = std::fopen(c.selectScript.c_str(), "w");
    std::fprintf(f, "\\set id random(0, :accounts - 1)\nSELECT json FROM records WHERE path = %s;\n",
                 path.c_str());
    std::fclose(f);
  }
  return true;
}

// One round of one row: the service's writes and reads, then the references. In the row's first
// round each of them also finds its thread count (Calibrated); every run counts for the errors.
Figures measure(Combination& c, Row& row, const Options& options) {
  Figures f;
  const long long clients = row.clients;
  const int most = static_cast<int>(std::min<long long>(clients, 64));
  // One phase; every run counts for the errors, the calibration's too.
  auto served = [&](int port, AccountBook& book, Operation op, int threads, bool check, const char* what) {
    PhaseSpec plan = phase(op, clients, threads, options);
    plan.checkBodies = check;
    PhaseResult r = runPhase(port, book, plan);
    reportProblem(what, r);
    c.passed = c.passed && r.passed();
    if (check) {
      f.problems += r.errors + r.mismatches;
    }
    return r;
  };
  const int first = options.loadThreads > 0 ? options.loadThreads : kFirstThreads;
  const int generatorMost = options.loadThreads > 0 ? options.loadThreads : most;

  // The latencies are those of the run at the count kept.
  std::map<int, PhaseResult> writeRuns, readRuns;
  const Measured w = runCalibrated(row.serviceWrites, first, generatorMost, "threads ", [&](int n) {
    return (writeRuns[n] = served(c.service.port(), *c.book, Operation::write, n, true, "writes"))
        .perSecond();
  });
  const Measured r = runCalibrated(row.serviceReads, first, generatorMost, "threads ", [&](int n) {
    return (readRuns[n] = served(c.service.port(), *c.book, Operation::read, n, true, "reads")).perSecond();
  });
  const PhaseResult& writes = writeRuns[w.threads];
  const PhaseResult& reads = readRuns[r.threads];
  f.writes = writes.perSecond();
  f.writeP50 = writes.latency.percentileMs(0.5);
  f.writeP99 = writes.latency.percentileMs(0.99);
  f.reads = reads.perSecond();
  f.readP50 = reads.latency.percentileMs(0.5);
  f.readP99 = reads.latency.percentileMs(0.99);
  if (c.store) {
    const PhaseResult w =
        runStorePhase(*c.store, *c.book, phase(Operation::write, clients, plainThreads(options), options));
    const PhaseResult r =
        runStorePhase(*c.store, *c.book, phase(Operation::read, clients, plainThreads(options), options));
    reportProblem("store writes", w);
    reportProblem("store reads", r);
    c.passed = c.passed && w.passed() && r.passed();
    f.storeWrites = w.perSecond();
    f.storeReads = r.perSecond();
  }
  if (c.bare) {
    AccountBook scratch(static_cast<std::size_t>(clients) * 2 + 1, static_cast<std::size_t>(c.bytes));
    f.barePut = runCalibrated(row.barePut, first, generatorMost, "threads ", [&](int n) {
                  return served(c.bare->port(), scratch, Operation::write, n, false, "bare PUT").perSecond();
                }).rate;
    f.bareGet = runCalibrated(row.bareGet, first, generatorMost, "threads ", [&](int n) {
                  return served(c.bare->port(), scratch, Operation::read, n, false, "bare GET").perSecond();
                }).rate;
  }
  if (!c.pgbench.empty()) {
    std::string error;
    const int pgFirst = options.pgbenchThreads > 0 ? options.pgbenchThreads : kFirstThreads;
    const int pgMost = options.pgbenchThreads > 0 ? options.pgbenchThreads : most;
    const std::string body = c.book->bodyOf(0, 1u << 30);
    f.pgUpsert = runCalibrated(row.pgUpsert, pgFirst, pgMost, "-j ", [&](int threads) {
                   return pgbenchRate(c.pgbench, *c.pg, c.pgDatabase, c.upsertScript, clients, threads,
                                      c.accounts, body, options, &error);
                 }).rate;
    f.pgSelect = runCalibrated(row.pgSelect, pgFirst, pgMost, "-j ", [&](int threads) {
                   return pgbenchRate(c.pgbench, *c.pg, c.pgDatabase, c.selectScript, clients, threads,
                                      c.accounts, "", options, &error);
                 }).rate;
    if (f.pgUpsert <= 0 || f.pgSelect <= 0) {
      std::fprintf(stderr, "cloud_load: %s\n", error.c_str());
    }
  }
  std::fprintf(stderr,
               "cloud_load: %s %lld accounts %lld B, %lld clients: %.0f writes/s (pgbench %.0f, store %.0f, "
               "bare %.0f), %.0f reads/s (pgbench %.0f, store %.0f, bare %.0f)\n",
               c.backend.c_str(), c.accounts, c.bytes, clients, f.writes, f.pgUpsert, f.storeWrites,
               f.barePut, f.reads, f.pgSelect, f.storeReads, f.bareGet);
  return f;
}

// Many keep-alive connections at once: does every one get answered, and how long do they wait?
void measureConnections(Combination& c, long long connections, const Options& options) {
  for (const Operation op : {Operation::write, Operation::read}) {
    PhaseSpec plan = phase(op, connections, plainThreads(options), options);
    plan.seconds = std::max(options.seconds, 5.0);
    const PhaseResult r = runPhase(c.service.port(), *c.book, plan);
    const char* what = op == Operation::write ? "writes" : "reads";
    std::printf(
        "%s %s, %s accounts, %s records, %lld keep-alive connections: %lld answered, %s/s, p50 %s, "
        "p99 %s, %lld errors, %lld mismatches\n",
        backendLabel(c.backend).c_str(), what, rate(static_cast<double>(c.accounts)).c_str(),
        size(c.bytes).c_str(), connections, r.answeredConnections, rate(r.perSecond()).c_str(),
        ms(r.latency.percentileMs(0.5)).c_str(), ms(r.latency.percentileMs(0.99)).c_str(), r.errors,
        r.mismatches);
    std::fflush(stdout);
    reportProblem(what, r);
    c.passed = c.passed && r.passed() && r.answeredConnections == connections;
  }
}

// Reads a comma-separated list with decimal suffixes: "10k,1M" gives 10000 and 1000000, and 16k is
// 16000, not 16384. An item that is empty, has other trailing text or lies outside min to max
// clears *ok, which is never set to true here, so one flag can serve several lists.
std::vector<long long> parseList(const std::string& text, long long min, long long max, bool* ok) {
  std::vector<long long> out;
  std::size_t start = 0;
  // The test includes the position just past the end, so a trailing comma yields an empty last
  // item and is rejected.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    char* end = nullptr;
    long long n = std::strtoll(item.c_str(), &end, 10);
    if (end != nullptr && (*end == 'k' || *end == 'K')) {
      n *= 1000, ++end;
    } else if (end != nullptr && (*end == 'M')) {
      n *= 1000000, ++end;
    }
    if (item.empty() || end == nullptr || *end != '\0' || n < min || n > max) {
      *ok = false;
    }
    out.push_back(n);
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return out;
}

const char* kUsage =
    "usage: cloud_load [--backends sqlite,postgresql] [--postgres URL] [--clients 1,16,64]\n"
    "                  [--accounts 10000,1000000] [--record-bytes 300,16384] [--connections 1024,10000]\n"
    "                  [--seconds S] [--rounds R] [--requests N] [--load-threads N] [--seed-threads N]\n"
    "                  [--in-process] [--service PATH] [--service-env NAME=VALUE]... [--no-references]\n"
    "                  [--pgbench PATH] [--pgbench-threads N]\n"
    "Without --load-threads / --pgbench-threads, each row's first round finds the generator's\n"
    "and pgbench's threads by doubling them until that no longer raises the rate.\n"
    "PostgreSQL runs when --postgres or CANDYWORKS_TEST_POSTGRES names a server on this machine\n"
    "(scripts/with-postgres.sh starts one); its databases candyworks_load_N are made afresh.\n"
    "Exits 1 when any request failed or any read returned a body other than the last write.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 || argc == 4) {
    if (std::string(argv[1]) == "--bare-http") {
      return runBareHttpServer(static_cast<std::size_t>(std::atoll(argv[2])),
                               static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u)));
    }
  }
  Options options;
  if (const char* pg = std::getenv("CANDYWORKS_TEST_POSTGRES"); pg != nullptr && *pg != '\0') {
    options.postgres = pg;
  }
  bool ok = true;
  std::string backends;
  for (int i = 1; i < argc && ok; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string value = hasValue ? argv[i + 1] : "";
    if (arg == "--in-process") {
      options.inProcess = true;
      continue;
    }
    if (arg == "--no-references") {
      options.references = false;
      continue;
    }
    if (!hasValue) {
      ok = false;
      break;
    }
    ++i;
    if (arg == "--backends") {
      backends = value;
    } else if (arg == "--postgres") {
      options.postgres = value;
    } else if (arg == "--clients") {
      options.clients = parseList(value, 1, 20000, &ok);
    } else if (arg == "--accounts") {
      options.accounts = parseList(value, 2, 100000000, &ok);
    } else if (arg == "--record-bytes") {
      options.recordBytes = parseList(value, 24, 65536, &ok);
    } else if (arg == "--connections") {
      options.connections = parseList(value, 1, 20000, &ok);
    } else if (arg == "--seconds") {
      options.seconds = std::clamp(std::atof(value.c_str()), 0.1, 600.0);
    } else if (arg == "--rounds") {
      options.rounds = std::clamp(std::atoi(value.c_str()), 1, 100);
    } else if (arg == "--requests") {
      options.maxRequests = std::clamp(std::atoll(value.c_str()), 1LL, 1000000000LL);
    } else if (arg == "--load-threads") {
      options.loadThreads = std::clamp(std::atoi(value.c_str()), 1, 64);
    } else if (arg == "--pgbench-threads") {
      options.pgbenchThreads = std::clamp(std::atoi(value.c_str()), 1, 64);
    } else if (arg == "--seed-threads") {
      options.seedThreads = std::clamp(std::atoi(value.c_str()), 1, 512);
    } else if (arg == "--service") {
      options.serviceBinary = value;
    } else if (arg == "--pgbench") {
      options.pgbench = value;
    } else if (arg == "--service-env" && value.find('=') != std::string::npos &&
               value.rfind("CANDYWORKS_", 0) == 0) {
      options.serviceEnv.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    } else {
      ok = false;
    }
  }
  if (!ok) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (backends.empty()) {
    backends = options.postgres.empty() ? "sqlite" : "sqlite,postgresql";
  }
  for (std::size_t start = 0; start <= backends.size();) {
    const std::size_t comma = backends.find(',', start);
    options.backends.push_back(backends.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  for (const std::string& b : options.backends) {
    if (b != "sqlite" && b != "postgresql") {
      std::fprintf(stderr, "cloud_load: unknown backend %s\n%s", b.c_str(), kUsage);
      return 2;
    }
    if (b == "postgresql" && options.postgres.empty()) {
      std::fprintf(stderr, "cloud_load: postgresql needs --postgres or CANDYWORKS_TEST_POSTGRES\n");
      return 2;
    }
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "cloud-load.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cloud_load: cannot make a temporary folder\n");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  std::vector<std::unique_ptr<Combination>> combinations;
  bool passed = true;
  for (const std::string& backend : options.backends) {
    for (const long long accounts : options.accounts) {
      for (const long long bytes : options.recordBytes) {
        auto c = std::make_unique<Combination>();
        c->backend = backend;
        c->accounts = accounts;
        c->bytes = bytes;
        c->dir = dir;
        if (!prepare(*c, static_cast<int>(combinations.size()), options)) {
          passed = false;
          continue;
        }
        combinations.push_back(std::move(c));
      }
    }
  }
  // Where everything ran: the limits and the service must share their cores (or none be
  // pinned), else a ratio sets one machine against another.
  std::string where =
      "The generator, the service, the bare HTTP server and pgbench ran on " + describeCores(coresOf(0));
  if (!options.postgres.empty() &&
      std::find(options.backends.begin(), options.backends.end(), "postgresql") != options.backends.end()) {
    const std::string pgCores = postgresCores(options.postgres);
    where += ", PostgreSQL on " + describeCores(pgCores);
    if (pgCores != coresOf(0)) {
      std::fprintf(stderr,
                   "cloud_load: WARNING: PostgreSQL runs on %s, the rest on %s: its ratios set unlike "
                   "machines against each other (pin the whole command, e.g. taskset -c 0-5 "
                   "scripts/with-postgres.sh ..., or nothing)\n",
                   describeCores(pgCores).c_str(), describeCores(coresOf(0)).c_str());
    }
  }
  where += ".";
  std::fprintf(stderr, "cloud_load: %s\n", where.c_str());
  std::vector<Row> rows;
  for (const auto& c : combinations) {
    for (const long long clients : options.clients) {
      Row row;
      row.backend = c->backend;
      row.accounts = c->accounts;
      row.bytes = c->bytes;
      row.clients = clients;
      row.seedSeconds = c->seedSeconds;
      for (Calibrated* given : {&row.serviceWrites, &row.serviceReads, &row.barePut, &row.bareGet}) {
        if (options.loadThreads > 0) {
          given->threads = options.loadThreads;
          given->given = true;
          given->trail = "given (--load-threads)";
        }
      }
      for (Calibrated* given : {&row.pgUpsert, &row.pgSelect}) {
        if (options.pgbenchThreads > 0) {
          given->threads = options.pgbenchThreads;
          given->given = true;
          given->trail = "given (--pgbench-threads)";
        }
      }
      rows.push_back(std::move(row));
    }
  }
  for (int round = 0; round < options.rounds; ++round) {
    std::size_t row = 0;
    for (const auto& c : combinations) {
      for (std::size_t k = 0; k < options.clients.size(); ++k) {
        Row& r = rows[row++];
        r.rounds.push_back(measure(*c, r, options));
      }
    }
  }
  for (const auto& c : combinations) {
    for (const long long connections : options.connections) {
      if (connections >= c->accounts) {
        std::fprintf(stderr, "cloud_load: %lld connections need more than %lld accounts; skipped\n",
                     connections, c->accounts);
        continue;
      }
      measureConnections(*c, connections, options);
    }
    c->service.stop();
    if (c->store) {
      c->store->close();
    }
    passed = passed && c->passed;
  }
  printTables(rows, options.rounds, where);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (!passed) {
    std::fprintf(stderr, "cloud_load: FAILED: see the errors above\n");
  }
  return passed ? 0 : 1;
}
