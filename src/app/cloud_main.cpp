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

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // "tuning WORDS... [--FLAG VALUE]...": the words apart, the flags as the service takes them.
  const bool tuningCommand = !args.empty() && args[0] == "tuning";
  std::vector<std::string> words;
  if (tuningCommand) {
    std::vector<std::string> flags;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a.rfind("--", 0) == 0 || a == "-h") {
        flags.push_back(a);
        if (a.find('=') == std::string::npos && a != "--help" && a != "-h" && i + 1 < args.size()) {
          flags.push_back(args[++i]);
        }
      } else {
        words.push_back(a);
      }
    }
    args = std::move(flags);
  }
  const cloud::ParsedSettings parsed =
      cloud::parseSettings(args, [](const char* name) { return std::getenv(name); });
  if (!parsed.ok) {
    std::fprintf(stderr, "candyworks-cloud: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.help) {
    std::fputs(tuningCommand ? kTuningUsage : cloud::usage().c_str(), stdout);
    if (!tuningCommand) {
      std::fputs(
          "\nThe tuning it serves: candyworks-cloud tuning publish FILE | list | rollback [VERSION]\n"
          "(candyworks-cloud tuning --help).\n",
          stdout);
    }
    return 0;
  }
  if (tuningCommand) {
    return runTuning(words, parsed.settings);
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
