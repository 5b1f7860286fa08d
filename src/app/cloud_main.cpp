// candyworks-cloud: the cloud service as a program. Settings come from flags and CANDYWORKS_*
// variables (see --help); it serves until SIGTERM or SIGINT, then stops gracefully: no new
// connections, requests in flight finish within the drain timeout, the rest are closed, the store
// closes cleanly.
//
// Once it serves, it prints "candyworks-cloud listening on HOST:PORT" on standard output, so
// a supervisor (or a test) that asked for port 0 learns the port that was picked.
//
// `candyworks-cloud tuning publish FILE | list | rollback [VERSION]` [--FLAG VALUE]... works on
// the tunings the service serves at GET /v1/tuning, in the store the same settings name, beside a
// running service (which serves a change within a second). A file is checked by the game's own
// reader before it is stored, and refused with the field and the reason.
//
// `candyworks-cloud history list UID | restore UID --at TIME` shows a player's kept snapshots and
// puts their record back to one (the support desk's tool); `candyworks-cloud report --days N
// --out DIR` writes what real players did, per variant of the experiment in force, in the
// balance simulator's columns (app/history_report.h).

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/history_report.h"
#include "cloud/records.h"
#include "cloud/service.h"
#include "cloud/settings.h"
#include "cloud/store.h"
#include "game/tuning_json.h"

namespace {

// Every open connection is a descriptor, and the default soft limit (often 1024) is far below
// the connection cap. The soft limit is raised as far as the hard one allows; when that is still
// short of the cap, the operator hears of it (connections past the limit are refused by the
// kernel, and the service waits and accepts again).
void raiseDescriptorLimit(std::size_t maxConnections) {
  constexpr rlim_t kSpare = 256;  // the store, the log, the listening socket, libraries
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  const rlim_t wanted = static_cast<rlim_t>(maxConnections) + kSpare;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < wanted) {
    std::fprintf(stderr,
                 "candyworks-cloud: the descriptor limit (%llu) is below --max-connections (%zu) plus %llu; "
                 "raise it (ulimit -n) or lower the cap\n",
                 static_cast<unsigned long long>(limit.rlim_cur), maxConnections,
                 static_cast<unsigned long long>(kSpare));
  }
}

constexpr const char* kTuningUsage =
    "usage: candyworks-cloud tuning publish FILE | list | rollback [VERSION] [--FLAG VALUE]...\n"
    "  publish FILE      checks FILE and makes it the tuning in force (a new version)\n"
    "  list              every version, newest first, and which one is in force\n"
    "  rollback          puts the version before the one in force back (none before it: the\n"
    "                    game's built-in values)\n"
    "  rollback VERSION  puts that version in force; 0: the game's built-in values\n"
    "The store is the service's own: --db and the other settings as the service takes them.\n";

int tuningFailed(const std::string& line) {
  std::fprintf(stderr, "candyworks-cloud: %s\n", line.c_str());
  return 1;
}

std::string utcTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// One line about a stored document: its experiment and variants, or the fields it sets.
std::string summary(const std::string& json) {
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object()) {
    return "(unreadable)";
  }
  std::string out;
  if (doc.contains("experiment")) {
    out = "experiment " + doc["experiment"].dump() + ":";
    const char* separator = " ";
    for (const nlohmann::json& v : doc.value("variants", nlohmann::json::array())) {
      std::ostringstream share;
      share << v.value("share", 0.0) * 100;
      out += separator + v.value("name", std::string("?")) + " " + share.str() + "%";
      separator = ", ";
    }
    return out;
  }
  for (const auto& [key, value] : doc.items()) {
    out += (out.empty() ? "" : ", ") + key;
  }
  return out.empty() ? "today's values" : out;
}

// The tunings subcommands (see kTuningUsage); `words` are what follows "tuning" but the flags.
int runTuning(const std::vector<std::string>& words, const cloud::ServiceSettings& settings) {
  if (words.empty() || (words[0] == "publish" && words.size() != 2) ||
      (words[0] == "list" && words.size() != 1) || (words[0] == "rollback" && words.size() > 2) ||
      (words[0] != "publish" && words[0] != "list" && words[0] != "rollback")) {
    std::fputs(kTuningUsage, stderr);
    return 2;
  }
  std::int64_t target = -1;
  if (words[0] == "rollback" && words.size() == 2) {
    char* end = nullptr;
    target = std::strtoll(words[1].c_str(), &end, 10);
    if (words[1].empty() || *end != '\0' || target < 0) {
      return tuningFailed(
          "tuning rollback: VERSION must be a version number (0: the built-in values), got \"" + words[1] +
          "\"");
    }
  }
  // Checked before the store is opened: a file with a mistake never needs the database.
  std::string document;
  if (words[0] == "publish") {
    const std::string& file = words[1];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      return tuningFailed(file + ": cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
      game::parseTuningDocument(text.str(), file);
      // Stored compact, as one line of JSON that the service splices into its answer.
      document = game::parseJsonText(text.str(), file).dump();
    } catch (const game::TuningError& e) {
      return tuningFailed(e.what());
    }
  }

  std::string error;
  std::unique_ptr<cloud::Store> store =
      cloud::openStore(settings.database, cloud::StoreOptions{1, 1}, &error);
  if (!store) {
    return tuningFailed(error);
  }
  const auto storeFailed = [&](const cloud::StoreStatus& status) {
    store->close();
    return tuningFailed("the store failed: " + status.message);
  };

  if (words[0] == "publish") {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::int64_t version = 0;
    if (const cloud::StoreStatus status = store->publishTuning(document, now, &version); !status.ok()) {
      return storeFailed(status);
    }
    std::printf("published %s as version %lld: it is in force\n", words[1].c_str(),
                static_cast<long long>(version));
    store->close();
    return 0;
  }

  std::vector<cloud::TuningVersion> versions;
  if (const cloud::StoreStatus status = store->listTunings(&versions); !status.ok()) {
    return storeFailed(status);
  }
  if (words[0] == "list") {
    bool anyActive = false;
    for (const cloud::TuningVersion& v : versions) {
      anyActive = anyActive || v.active;
      std::printf("%6lld  %s  %-9s %s\n", static_cast<long long>(v.version), utcTime(v.published).c_str(),
                  v.active ? "in force" : "", summary(v.json).c_str());
    }
    if (!anyActive) {
      std::printf("%s\n", versions.empty() ? "nothing published: the game's built-in values are in force"
                                           : "none in force: the game's built-in values are");
    }
    store->close();
    return 0;
  }

  // rollback
  const auto active = std::find_if(versions.begin(), versions.end(), [](const auto& v) { return v.active; });
  if (target < 0) {
    if (active == versions.end()) {
      store->close();
      return tuningFailed("tuning rollback: no published version is in force, nothing to roll back");
    }
    // Newest first: the one after it in the list is the one published before it.
    target = std::next(active) == versions.end() ? 0 : std::next(active)->version;
  }
  if (target > 0) {
    const auto chosen = std::find_if(versions.begin(), versions.end(),
                                     [target](const auto& v) { return v.version == target; });
    if (chosen == versions.end()) {
      store->close();
      return tuningFailed("tuning rollback: there is no version " + std::to_string(target));
    }
    // Stored by an older service perhaps: it must still be one this game can play with.
    try {
      game::parseTuningDocument(chosen->json, "version " + std::to_string(target));
    } catch (const game::TuningError& e) {
      store->close();
      return tuningFailed(std::string("tuning rollback: ") + e.what());
    }
  }
  bool found = false;
  if (const cloud::StoreStatus status = store->activateTuning(target, &found); !status.ok()) {
    return storeFailed(status);
  }
  store->close();
  if (!found) {
    return tuningFailed("tuning rollback: there is no version " + std::to_string(target));
  }
  if (target == 0) {
    std::printf("rolled back: the game's built-in values are in force\n");
  } else {
    std::printf("rolled back: version %lld is in force\n", static_cast<long long>(target));
  }
  return 0;
}

constexpr const char* kHistoryUsage =
    "usage: candyworks-cloud history list UID | restore UID --at TIME [--FLAG VALUE]...\n"
    "  list UID                 the snapshots kept of UID's record, oldest first\n"
    "  restore UID --at TIME    writes the snapshot taken at or before TIME as UID's record (a\n"
    "                           normal write, itself kept as a snapshot); TIME is UTC, as\n"
    "                           2027-01-02T10:30:00Z, 2027-01-02 or Unix seconds\n"
    "The store is the service's own: --db and the other settings as the service takes them.\n";

constexpr const char* kReportUsage =
    "usage: candyworks-cloud report --days N --out DIR [--version V] [--FLAG VALUE]...\n"
    "  Writes what real players did over the last N days, per variant of the tuning in force (or\n"
    "  of version V), into DIR: real.csv, real-unlocks.csv, real-sessions.csv, real.json and a\n"
    "  balance settings file per variant. candyworks-balance --compare-with DIR draws them beside\n"
    "  a simulation.\n"
    "The store is the service's own: --db and the other settings as the service takes them.\n";

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Unix seconds, or an ISO-8601 time in UTC: YYYY-MM-DD, optionally followed by THH:MM[:SS] and
// Z or +00:00. Another offset is refused rather than guessed at.
bool parseMoment(const std::string& text, std::int64_t* out) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') {
      return false;
    }
    *out = value;
    return true;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) {
    return false;
  }
  std::string rest = text.substr(10);
  if (!rest.empty()) {
    if (rest[0] != 'T' && rest[0] != ' ') {
      return false;
    }
    int more = 0;
    if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &hour, &minute, &more) != 2 || more != 5) {
      return false;
    }
    rest = rest.substr(6);
    if (rest.size() >= 3 && rest[0] == ':') {
      if (std::sscanf(rest.c_str() + 1, "%2d%n", &second, &more) != 1 || more != 2) {
        return false;
      }
      rest = rest.substr(3);
    }
    if (rest != "Z" && rest != "+00:00" && !rest.empty()) {
      return false;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  *out = static_cast<std::int64_t>(timegm(&parts));
  return true;
}

// One line about a kept record: its level and last save.
std::string recordLine(const std::string& json) {
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object()) {
    return "(not a readable record)";
  }
  std::ostringstream out;
  out << "level " << doc.value("level", 0.0) << ", coins " << doc.value("coin", 0.0);
  if (const std::int64_t saved = doc.value("lastOnline", std::int64_t{0}); saved > 0) {
    out << ", saved " << utcTime(saved);
  }
  return out.str();
}

std::unique_ptr<cloud::Store> openOperatorStore(const cloud::ServiceSettings& settings, std::string* error) {
  return cloud::openStore(settings.database, cloud::StoreOptions{1, 1}, error);
}

int runHistory(const std::vector<std::string>& words, const std::map<std::string, std::string>& own,
               const cloud::ServiceSettings& settings) {
  const bool list = !words.empty() && words[0] == "list" && words.size() == 2 && own.empty();
  const bool restore = !words.empty() && words[0] == "restore" && words.size() == 2 && own.count("--at") == 1;
  if (!list && !restore) {
    std::fputs(kHistoryUsage, stderr);
    return 2;
  }
  const std::string& uid = words[1];
  std::int64_t at = 0;
  if (restore && !parseMoment(own.at("--at"), &at)) {
    return tuningFailed(
        "history restore: --at expects a UTC time (2027-01-02T10:30:00Z, 2027-01-02) or Unix "
        "seconds, got \"" +
        own.at("--at") + "\"");
  }
  std::string error;
  std::unique_ptr<cloud::Store> store = openOperatorStore(settings, &error);
  if (!store) {
    return tuningFailed(error);
  }
  const auto failed = [&](const std::string& line) {
    store->close();
    return tuningFailed(line);
  };
  std::optional<cloud::Bytes> account;
  if (const cloud::StoreStatus status = store->findAccount(uid, &account); !status.ok()) {
    return failed("the store failed: " + status.message);
  }
  if (!account) {
    return failed("history " + words[0] + ": there is no player " + uid);
  }
  const std::string path = cloud::Records::pathOf(uid);
  std::vector<cloud::RecordSnapshot> snapshots;
  if (const cloud::StoreStatus status = store->listSnapshots(path, true, &snapshots); !status.ok()) {
    return failed("the store failed: " + status.message);
  }
  if (list) {
    for (const cloud::RecordSnapshot& s : snapshots) {
      std::printf("%s  %lld  %s\n", utcTime(s.taken).c_str(), static_cast<long long>(s.taken),
                  recordLine(s.json).c_str());
    }
    if (snapshots.empty()) {
      std::printf("no snapshot is kept of %s's record\n", uid.c_str());
    }
    store->close();
    return 0;
  }

  const cloud::RecordSnapshot* chosen = nullptr;
  for (const cloud::RecordSnapshot& s : snapshots) {
    if (s.taken <= at) {
      chosen = &s;
    }
  }
  if (chosen == nullptr) {
    return failed("history restore: " + uid + " has no snapshot at or before " + utcTime(at) +
                  (snapshots.empty() ? std::string(" (none is kept)")
                                     : " (the oldest kept is " + utcTime(snapshots.front().taken) + ")"));
  }
  const std::int64_t now = unixNow();
  // A durable write like the game's, then kept as a snapshot of its own: the history shows the
  // restore, and a later restore can go back to before it.
  if (const cloud::StoreStatus status = store->writeRecord(path, chosen->json, now); !status.ok()) {
    return failed("the store failed: " + status.message);
  }
  if (const cloud::StoreStatus status = store->addSnapshots({{path, now, chosen->json}}); !status.ok()) {
    return failed("the record was restored, but its snapshot was not kept: " + status.message);
  }
  store->close();
  std::printf("restored %s to the snapshot of %s (%s); kept as the snapshot of %s\n", uid.c_str(),
              utcTime(chosen->taken).c_str(), recordLine(chosen->json).c_str(), utcTime(now).c_str());
  return 0;
}

int runReport(const std::vector<std::string>& words, const std::map<std::string, std::string>& own,
              const cloud::ServiceSettings& settings) {
  if (!words.empty() || own.count("--days") == 0 || own.count("--out") == 0) {
    std::fputs(kReportUsage, stderr);
    return 2;
  }
  char* end = nullptr;
  const double days = std::strtod(own.at("--days").c_str(), &end);
  if (own.at("--days").empty() || *end != '\0' || !(days > 0) || days > 36500) {
    return tuningFailed("report: --days expects a number of days above 0, got \"" + own.at("--days") + "\"");
  }
  std::int64_t wanted = -1;
  if (own.count("--version") != 0) {
    wanted = std::strtoll(own.at("--version").c_str(), &end, 10);
    if (own.at("--version").empty() || *end != '\0' || wanted < 0) {
      return tuningFailed("report: --version expects a version number, got \"" + own.at("--version") + "\"");
    }
  }
  std::string error;
  std::unique_ptr<cloud::Store> store = openOperatorStore(settings, &error);
  if (!store) {
    return tuningFailed(error);
  }
  const auto failed = [&](const cloud::StoreStatus& status) {
    store->close();
    return tuningFailed("the store failed: " + status.message);
  };
  app::HistoryReportInput input;
  input.until = unixNow();
  input.since = input.until - static_cast<std::int64_t>(days * 86400);
  std::vector<cloud::TuningVersion> versions;
  if (const cloud::StoreStatus status = store->listTunings(&versions); !status.ok()) {
    return failed(status);
  }
  for (const cloud::TuningVersion& v : versions) {
    if ((wanted < 0 && v.active) || v.version == wanted) {
      input.tuningJson = v.json;
      input.tuningVersion = v.version;
      input.tuningPublished = v.published;
    }
  }
  if (wanted > 0 && input.tuningVersion != wanted) {
    store->close();
    return tuningFailed("report: there is no version " + std::to_string(wanted));
  }
  const std::string prefix = cloud::Records::pathOf("");
  const auto add = [](std::vector<cloud::RecordSnapshot>& to) {
    return [&to](cloud::RecordSnapshot&& s) { to.push_back(std::move(s)); };
  };
  if (const cloud::StoreStatus status = store->scanRecords(prefix, add(input.records)); !status.ok()) {
    return failed(status);
  }
  if (const cloud::StoreStatus status = store->scanSnapshots(input.since, add(input.snapshots));
      !status.ok()) {
    return failed(status);
  }
  store->close();
  std::string line;
  if (const std::string why = app::writeHistoryReport(input, own.at("--out"), &line); !why.empty()) {
    return tuningFailed("report: " + why);
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

// What follows a subcommand's name: its words, its own flags (each with a value) and the rest,
// the service's flags, left in *args.
bool splitSubcommand(std::vector<std::string>* args, const std::set<std::string>& ownFlags,
                     std::vector<std::string>* words, std::map<std::string, std::string>* own,
                     std::string* error) {
  std::vector<std::string> flags;
  const std::vector<std::string>& in = *args;
  for (std::size_t i = 1; i < in.size(); ++i) {
    const std::string& a = in[i];
    if (a.rfind("--", 0) == 0 || a == "-h") {
      const std::string name = a.substr(0, a.find('='));
      if (ownFlags.count(name) != 0) {
        if (a.find('=') != std::string::npos) {
          (*own)[name] = a.substr(a.find('=') + 1);
        } else if (i + 1 < in.size()) {
          (*own)[name] = in[++i];
        } else {
          *error = name + " expects a value";
          return false;
        }
        continue;
      }
      flags.push_back(a);
      if (a.find('=') == std::string::npos && a != "--help" && a != "-h" && i + 1 < in.size()) {
        flags.push_back(in[++i]);
      }
    } else {
      words->push_back(a);
    }
  }
  *args = std::move(flags);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // "tuning|history|report WORDS... [--FLAG VALUE]...": the words and the subcommand's own flags
  // apart, the rest as the service takes them.
  const std::map<std::string, std::pair<const char*, std::set<std::string>>> subcommands = {
      {"tuning", {kTuningUsage, {}}},
      {"history", {kHistoryUsage, {"--at"}}},
      {"report", {kReportUsage, {"--days", "--out", "--version"}}}};
  const auto command = args.empty() ? subcommands.end() : subcommands.find(args[0]);
  std::vector<std::string> words;
  std::map<std::string, std::string> own;
  if (command != subcommands.end()) {
    if (std::string error; !splitSubcommand(&args, command->second.second, &words, &own, &error)) {
      std::fprintf(stderr, "candyworks-cloud: %s\n", error.c_str());
      return 2;
    }
  }
  const cloud::ParsedSettings parsed =
      cloud::parseSettings(args, [](const char* name) { return std::getenv(name); });
  if (!parsed.ok) {
    std::fprintf(stderr, "candyworks-cloud: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.help) {
    std::fputs(command != subcommands.end() ? command->second.first : cloud::usage().c_str(), stdout);
    if (command == subcommands.end()) {
      std::fputs(
          "\nThe tuning it serves: candyworks-cloud tuning publish FILE | list | rollback [VERSION]\n"
          "(candyworks-cloud tuning --help). A player's past records: candyworks-cloud history list UID |\n"
          "restore UID --at TIME. What real players did: candyworks-cloud report --days N --out DIR.\n",
          stdout);
    }
    return 0;
  }
  if (command != subcommands.end()) {
    if (command->first == "tuning") {
      return runTuning(words, parsed.settings);
    }
    return command->first == "history" ? runHistory(words, own, parsed.settings)
                                       : runReport(words, own, parsed.settings);
  }

  // The signals are taken by sigwait below, on this thread; every thread the service starts
  // inherits the blocked mask, so none of them is interrupted by one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-answer is an error code, not our end
  raiseDescriptorLimit(parsed.settings.maxConnections);

  cloud::ServiceSettings settings = parsed.settings;
  // Served while nothing is published, so an operator sees the values a new file starts from.
  settings.builtInTuning = game::tuningToJson(game::EconomyTuning{}).dump();
  std::string error;
  std::unique_ptr<cloud::Service> service = cloud::Service::start(settings, &error);
  if (!service) {
    std::fprintf(stderr, "candyworks-cloud: %s\n", error.c_str());
    return 1;
  }
  std::printf("candyworks-cloud listening on %s:%d\n", parsed.settings.listenHost.c_str(), service->port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  std::fprintf(stderr, "candyworks-cloud: %s received, stopping\n",
               received == SIGTERM ? "SIGTERM" : "SIGINT");
  service->stop();
  return 0;
}
