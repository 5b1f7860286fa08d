#pragma once
// The processes the load generator runs beside itself: the service under test, the bare HTTP
// server that marks the machine's ceiling, and pgbench. Started with posix_spawn; a server is
// ready once it prints a line ending in "listening on HOST:PORT".

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cloud::load {

using Environment = std::vector<std::pair<std::string, std::string>>;

class ServerProcess {
 public:
  // Starts `argv` with `env` added to ours, standard error into `stderrFile`; waits (bounded)
  // for its "listening on" line. nullptr and a reason if it exits or never gets ready.
  static std::unique_ptr<ServerProcess> start(const std::vector<std::string>& argv, const Environment& env,
                                              const std::string& stderrFile, std::string* error);
  ~ServerProcess();  // stop()

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, a bounded wait, then SIGKILL. Idempotent.
  void stop();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

 private:
  ServerProcess() = default;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int port_ = 0;
};

// Runs `argv` to its end and returns its standard output; *status gets its exit code (-1 when
// it could not start or was killed).
std::string runToEnd(const std::vector<std::string>& argv, const Environment& env, int* status);

}  // namespace cloud::load
