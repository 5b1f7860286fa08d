#pragma once
// Runs the real candyworks-cloud binary for a test: started with posix_spawn, ready once it
// prints its "listening on HOST:PORT" line, its standard error going to a file.

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloud::testing {

// The binary under test: the one this build made (builtCloudBinary), unless
// CANDYWORKS_TEST_CLOUD_BINARY names another.
const char* cloudBinary();
const char* builtCloudBinary();  // cloud_binary.cpp

// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ServiceProcess {
 public:
  // Starts the binary with `args` and extra environment variables; waits (bounded) until it
  // serves. nullptr and the reason (with its standard error) if it exits or never gets ready.
  static std::unique_ptr<ServiceProcess> start(const std::vector<std::string>& args,
                                               const std::vector<std::pair<std::string, std::string>>& env,
                                               const std::string& stderrFile, std::string* error);
  ~ServiceProcess();  // SIGKILL and reap, if it still runs

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  void signal(int sig) const;
  // Waits for the process to end (bounded by `timeoutMs`, then SIGKILL); returns the raw
  // waitpid status, or -1 on timeout.
  int wait(int timeoutMs);

 private:
  ServiceProcess() = default;

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int port_ = 0;
};

std::string readFile(const std::string& path);

// The two backends the suites run on. PostgreSQL needs a server: testPostgres() is its URL from
// CANDYWORKS_TEST_POSTGRES (scripts/with-postgres.sh sets it), empty when there is none.
enum class Backend { sqlite, postgresql };
std::string testPostgres();
void PrintTo(Backend backend, std::ostream* os);

// A plain TCP connection to 127.0.0.1:port, for clients no HTTP library would be: slow, huge,
// malformed. -1 when it cannot connect.
int connectLoopback(int port);
// Sends all of `data` (MSG_NOSIGNAL); false once the peer has gone.
bool sendAll(int fd, std::string_view data);
// Reads until the peer closes or `timeoutMs` passes without data; what arrived.
std::string readUntilClosed(int fd, int timeoutMs);

// Raises this process's open-descriptor limit (soft, and hard when allowed) to at least `wanted`;
// a service started afterwards inherits it. Returns the soft limit now in force.
unsigned long long raiseDescriptorLimit(unsigned long long wanted);

// The resident memory of process `pid` in bytes (0 when it cannot be read).
unsigned long long residentBytes(pid_t pid);

// The first line of an HTTP answer's status, e.g. 431; 0 when `answer` is not one.
int statusOf(const std::string& answer);

}  // namespace cloud::testing
