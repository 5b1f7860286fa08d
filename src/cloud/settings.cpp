/*
 * Turns command-line flags and environment variables into a ServiceSettings, and prints the help
 * for them. A single table ties each flag to its variable, its help text and a setter that checks
 * the value and writes one field. parseSettings hands that table to the platform's parser along
 * with a screen for the value of --db, then makes the one check that needs two fields at once.
 * usage builds its text from the same table, so a flag added there reaches both the parser and the
 * help.
 */
#include "cloud/settings.h"

#include <libpq-fe.h>

#include <charconv>
#include <limits>

#include "cloud/store.h"
#include "cloud/trusted_proxies.h"
#include "platform/command_line.h"

namespace cloud {

namespace {

using Setter = platform::Setter<ServiceSettings>;
using Option = platform::Flag<ServiceSettings>;

using platform::integer;
using platform::real;

// Its parameter types turn the plain literals in the table, such as 1 and 1000000, into
// std::size_t before integer sees them, matching the field's own type.
Setter size(std::size_t ServiceSettings::*field, std::size_t min, std::size_t max) {
  return integer(field, min, max);
}

// Most of the service's texts name a file.
Setter text(std::string ServiceSettings::*field, const char* value = "FILE") {
  return platform::text(field, value);
}

// HOST:PORT, [IPV6]:PORT or :PORT (loopback).
bool parseListen(ServiceSettings& s, const std::string& v, std::string* why) {
  // Host and port are collected locally and stored only after the port has been checked, so a
  // refused value leaves the settings as they were.
  std::string host;
  std::string port;
  if (!v.empty() && v.front() == '[') {
    const std::size_t close = v.find(']');
    // The order matters: npos + 1 wraps to 0, so a missing bracket must be caught first, and the
    // length must be checked before the character after the bracket is read.
    if (close == std::string::npos || close + 1 >= v.size() || v[close + 1] != ':') {
      *why = "expects HOST:PORT";
      return false;
    }
    // For "[::1]:8080" the bracket closes at index 4, so the host is the 3 characters from index
    // 1, "::1", and the port starts at index 6, "8080".
    host = v.substr(1, close - 1);
    port = v.substr(close + 2);
  } else {
    // The last colon splits the text: "localhost:9000" gives "localhost" and "9000", while ":9000"
    // gives an empty host, which becomes loopback below.
    const std::size_t colon = v.rfind(':');
    if (colon == std::string::npos) {
      *why = "expects HOST:PORT";
      return false;
    }
    host = v.substr(0, colon);
    port = v.substr(colon + 1);
  }
  int number = 0;
  // from_chars skips no spaces and stops at the first character that is no digit, so the whole
  // text must have been consumed: "80x" stops early and is refused. An empty port or one too large
  // for an int sets ec, "-1" parses and fails the sign test, and 70000 fails the upper bound.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (ec != std::errc() || end != port.data() + port.size() || number < 0 || number > 65535) {
    *why = "expects a port from 0 to 65535";
    return false;
  }
  s.listenHost = host.empty() ? "127.0.0.1" : host;
  s.listenPort = number;
  return true;
}
const Setter setListen{"HOST:PORT", parseListen};

// A URL's password, or a keyword string's password=.
bool hasPassword(const std::string& database) {
  // A SQLite path or an unrecognised value has no password field, so libpq is asked only about
  // settings it understands.
  if (!isPostgresDatabase(database)) {
    return false;
  }
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(database.c_str(), &error);
  if (options == nullptr) {
    // libpq allocates the message and leaves it to the caller to release; PQfreemem also accepts
    // the null left when memory ran out.
    PQfreemem(error);
    return false;
  }
  bool found = false;
  // The array ends at an entry with a null keyword, and an option the text did not mention has a
  // null value. An empty password counts as none.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string(o->keyword) == "password" && o->val != nullptr && *o->val != '\0') {
      found = true;
    }
  }
  PQconninfoFree(options);
  return found;
}

// The parse only proves that the text is well formed; its result is dropped and the text itself is
// stored. On failure the setting keeps its earlier value and the reason is the one the parser
// gave.
bool parseTrustedProxies(ServiceSettings& s, const std::string& v, std::string* why) {
  if (!TrustedProxies::parse(v, why)) {
    return false;
  }
  s.trustedProxies = v;
  return true;
}
const Setter setTrustedProxies{"CIDR[,CIDR...]", parseTrustedProxies};

// Built once, on the first call, and shared by reference afterwards. A row holds the flag, its
// variable, the help text and the setter with its limits. The defaults quoted in the help are
// plain text, so a changed default in ServiceSettings must be changed here too. A lower limit of 0
// appears where 0 has a meaning of its own, such as picking a size from the core count or keeping
// no history.
const std::vector<Option>& options() {
  static const std::vector<Option> kOptions = {
      {"--listen", "CANDYWORKS_LISTEN", "the address to serve on (default 127.0.0.1:8787; port 0 picks one)",
       setListen},
      {"--db", "CANDYWORKS_DB",
       "sqlite:PATH (default sqlite:candyworks-cloud.db), postgresql://USER@HOST[:PORT][,HOST2[:PORT2]...]/DB"
       "[?target_session_attrs=read-write] or a libpq keyword string such as \"host=H1,H2 port=5432 "
       "dbname=DB user=U\"",
       text(&ServiceSettings::database, "DB")},
      {"--threads", "CANDYWORKS_THREADS",
       "requests that wait on the store handled at once, each on a thread (default 128; PostgreSQL's record "
       "reads and writes need none)",
       integer(&ServiceSettings::threads, 1, 4096)},
      {"--io-threads", "CANDYWORKS_IO_THREADS",
       "event loops serving the sockets, each with a thread that never waits on the store (default: half the "
       "cores, 2 to 8)",
       integer(&ServiceSettings::ioThreads, 0, 64)},
      {"--store-connections", "CANDYWORKS_STORE_CONNECTIONS",
       "SQLite read connections, or PostgreSQL read connections, each sending the reads that wait as one "
       "batch (default: from the core count)",
       integer(&ServiceSettings::storeConnections, 0, 256)},
      {"--store-writers", "CANDYWORKS_STORE_WRITERS",
       "PostgreSQL connections that commit writes (default: from the core count, 2 to 8)",
       integer(&ServiceSettings::storeWriters, 0, 64)},
      {"--store-timeout-ms", "CANDYWORKS_STORE_TIMEOUT_MS",
       "a PostgreSQL call not answered within this fails and its request gets 503 with Retry-After; a hung "
       "server's connections are replaced (default 2000)",
       integer(&ServiceSettings::storeTimeoutMs, 1, 3600000)},
      {"--account-cache", "CANDYWORKS_ACCOUNT_CACHE",
       "accounts kept in memory, least recently used dropped first (default 1000000, ~130 MB)",
       size(&ServiceSettings::accountCacheEntries, 0, std::size_t{1} << 32)},
      {"--max-body", "CANDYWORKS_MAX_BODY", "largest request body in bytes, 413 beyond (default 65536)",
       size(&ServiceSettings::maxBodyBytes, 1, std::size_t{64} * 1024 * 1024)},
      {"--max-header", "CANDYWORKS_MAX_HEADER",
       "largest request line and headers in bytes, 431 beyond (default 16384)",
       size(&ServiceSettings::maxHeaderBytes, 256, std::size_t{1024} * 1024)},
      {"--max-connections", "CANDYWORKS_MAX_CONNECTIONS",
       "open connections at most; more are closed on arrival (default 10000)",
       size(&ServiceSettings::maxConnections, 1, 1000000)},
      {"--read-timeout-ms", "CANDYWORKS_READ_TIMEOUT_MS",
       "a request's whole head, then its whole body, each within this or the connection is dropped "
       "(default 10000)",
       integer(&ServiceSettings::readTimeoutMs, 1, 3600000)},
      {"--write-timeout-ms", "CANDYWORKS_WRITE_TIMEOUT_MS",
       "a whole answer taken by the client within this or the connection is dropped (default 10000)",
       integer(&ServiceSettings::writeTimeoutMs, 1, 3600000)},
      {"--keepalive-timeout", "CANDYWORKS_KEEPALIVE_TIMEOUT",
       "seconds an idle connection stays open (default 5)",
       integer(&ServiceSettings::keepAliveTimeoutSeconds, 1, 3600)},
      {"--keepalive-max", "CANDYWORKS_KEEPALIVE_MAX", "requests per connection (default 10000)",
       size(&ServiceSettings::keepAliveMaxRequests, 1, std::numeric_limits<std::size_t>::max())},
      {"--drain-timeout-ms", "CANDYWORKS_DRAIN_TIMEOUT_MS",
       "on SIGTERM, how long requests under way may take to finish before every connection is closed "
       "(default 10000)",
       integer(&ServiceSettings::drainTimeoutMs, 0, 3600000)},
      {"--trusted-proxies", "CANDYWORKS_TRUSTED_PROXIES",
       "networks of our own proxies: from them the client is the rightmost X-Forwarded-For address "
       "not itself trusted, for the access log and the sign-up limit; from other peers the header is "
       "ignored (default: none)",
       setTrustedProxies},
      {"--signup-burst", "CANDYWORKS_SIGNUP_BURST", "sign-ups an address may make at once (default 20)",
       real(&ServiceSettings::signupBurst, 1)},
      {"--signup-per-minute", "CANDYWORKS_SIGNUP_PER_MINUTE",
       "sign-ups an address regains per minute (default 20)", real(&ServiceSettings::signupPerMinute, 0)},
      {"--tls-cert", "CANDYWORKS_TLS_CERT", "PEM certificate file: serve HTTPS (with --tls-key)",
       text(&ServiceSettings::tlsCertFile)},
      {"--tls-key", "CANDYWORKS_TLS_KEY", "PEM private key file", text(&ServiceSettings::tlsKeyFile)},
      {"--web", "CANDYWORKS_WEB", "a folder of web files (the built web game) to serve at / beside the API",
       text(&ServiceSettings::webDir, "DIR")},
      {"--history-days", "CANDYWORKS_HISTORY_DAYS",
       "days a player's past records are kept, a snapshot at most an hour from the saves the game makes, "
       "for `history restore` and `report` (default 30; 0 keeps none)",
       integer(&ServiceSettings::historyDays, 0, 36500)},
      {"--history-every", "CANDYWORKS_HISTORY_EVERY",
       "seconds at least between two kept snapshots of one player's record (default 3600)",
       integer(&ServiceSettings::historyEverySeconds, 1, 86400 * 365)},
      {"--access-log", "CANDYWORKS_ACCESS_LOG", "- (standard error, default), off, or a file to append to",
       text(&ServiceSettings::accessLog)},
  };
  return kOptions;
}

}  // namespace

// The usage line, introduction and closing notes are written here; the part about the flags comes
// from the table.
std::string usage() {
  return platform::commandLineHelp(
      {"usage: candyworks-cloud [--FLAG VALUE]...",
       "Serves the Candyworks cloud API. Every flag can also be set by the environment variable under it;\n"
       "a flag given wins over its variable.",
       "A PostgreSQL password goes in CANDYWORKS_DB, PGPASSWORD or ~/.pgpass, never in --db.\n"
       "SIGTERM or SIGINT stops the service gracefully: no new connections, idle ones closed, requests\n"
       "under way finish within the drain timeout. GET /healthz tells that the process serves;\n"
       "GET /readyz answers 503 while the store cannot take writes.\n"},
      options());
}

// ok stays false until a path sets it, so an early return with an error is a failure without
// further steps. Use the settings only when ok is true and help is false, since a request for help
// skips the last check.
ParsedSettings parseSettings(const std::vector<std::string>& args, const EnvLookup& env) {
  ParsedSettings parsed;
  // A password belongs in the environment; on the command line any user of the host reads it.
  const platform::CommandLineScreen noPasswordInDb = [](const char* flag, const std::string& value,
                                                        std::string* error) {
    // The flag is wrapped in a std::string because == on two char pointers would compare
    // addresses, not text. The error text does not repeat the value, so the password is not
    // printed again.
    if (std::string(flag) == "--db" && hasPassword(value)) {
      *error =
          "--db must not carry a password (the command line is visible to every user); "
          "set CANDYWORKS_DB, PGPASSWORD or ~/.pgpass instead";
      return false;
    }
    return true;
  };
  const platform::ParsedCommandLine read =
      platform::parseCommandLine(options(), args, parsed.settings, env, noPasswordInDb);
  // Copied before the failure test, so the caller sees that help was asked for even when another
  // argument was wrong.
  parsed.help = read.help;
  if (!read.ok) {
    parsed.error = read.error;
    return parsed;
  }
  // Help returns before the TLS check, so --help together with a lone --tls-cert still counts as a
  // success.
  if (read.help) {
    parsed.ok = true;
    return parsed;
  }
  const ServiceSettings& s = parsed.settings;
  // Both empty means plain HTTP and both set means HTTPS; the test is true when exactly one is
  // set. It has to wait until everything is read, because a setter sees one value at a time and
  // the two paths may come from different sources, one from a flag and the other from a variable.
  if (s.tlsCertFile.empty() != s.tlsKeyFile.empty()) {
    parsed.error = "HTTPS needs both --tls-cert and --tls-key";
    return parsed;
  }
  parsed.ok = true;
  return parsed;
}

}  // namespace cloud
