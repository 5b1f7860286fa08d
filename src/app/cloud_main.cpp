// candyworks-cloud: the cloud service as a program. Settings come from flags and CANDYWORKS_*
// variables (see --help); it serves until SIGTERM or SIGINT, then stops gracefully: no new
// connections, requests in flight finish, the store closes cleanly.
//
// Once it serves, it prints "candyworks-cloud listening on HOST:PORT" on standard output, so
// a supervisor (or a test) that asked for port 0 learns the port that was picked.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/service.h"
#include "cloud/settings.h"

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
