// candyworks-cloud: the cloud service as a program. Settings come from flags and CANDYWORKS_*
// variables (see --help); it serves until SIGTERM or SIGINT, then stops gracefully: no new
// connections, requests in flight finish within the drain timeout, the rest are closed, the store
// closes cleanly.
//
// Once it serves, it prints "candyworks-cloud listening on HOST:PORT" on standard output, so
// a supervisor (or a test) that asked for port 0 learns the port that was picked.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/service.h"
#include "cloud/settings.h"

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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cloud::ParsedSettings parsed =
      cloud::parseSettings(args, [](const char* name) { return std::getenv(name); });
  if (!parsed.ok) {
    std::fprintf(stderr, "candyworks-cloud: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.help) {
    std::fputs(cloud::usage().c_str(), stdout);
    return 0;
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

  std::string error;
  std::unique_ptr<cloud::Service> service = cloud::Service::start(parsed.settings, &error);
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
