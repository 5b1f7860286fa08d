/*
 * Starts the service as a child process, waits until it prints its port and ends it again, and
 * adds small tools for tests: scratch folders, raw loopback sockets, and readings of memory and
 * limits. start() builds the argument and environment arrays, spawns the child with its output on
 * a pipe and parses the port from that output. From then on pid_ carries the state: positive while
 * a child is left to reap, -1 afterwards. signal(), wait() and the destructor check it before they
 * act.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace cloud::testing {

const char* cloudBinary() {
  // Another build of the service (an older one, to see a test fail on it) may be named instead.
  const char* other = std::getenv("CANDYWORKS_TEST_CLOUD_BINARY");
  // A variable that is set but empty counts as unset.
  return other != nullptr && *other != '\0' ? other : builtCloudBinary();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "candyworks-cloud-test.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern must be writable and afterwards holds the
  // real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, which a destructor must
  // not do.
  std::filesystem::remove_all(path_, ignored);
}

std::string testPostgres() {
  const char* url = std::getenv("CANDYWORKS_TEST_POSTGRES");
  return url != nullptr ? url : "";
}

void PrintTo(Backend backend, std::ostream* os) {
  *os << (backend == Backend::sqlite ? "SQLite" : "PostgreSQL");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened yields an empty string, so callers cannot tell it from an empty
  // file.
  text << in.rdbuf();
  return text.str();
}

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and end the test process. send may
    // take only part of the data; the rest goes out on the next turn.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string readUntilClosed(int fd, int timeoutMs) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout starts afresh for each wait, so a peer that keeps sending can hold this loop
    // longer than timeoutMs in total.
    if (poll(&p, 1, timeoutMs) <= 0) {
      return out;
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return out;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

unsigned long long raiseDescriptorLimit(unsigned long long wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    // The soft limit may not exceed the hard one, so both go up together. With soft 1024, hard
    // 4096 and wanted 10000, a refusal leads to the second call, which settles at 4096.
    raised.rlim_max = std::max<rlim_t>(limit.rlim_max, wanted);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised.rlim_cur = limit.rlim_max;  // not allowed to raise the hard limit: go as far as it
      raised.rlim_max = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &raised);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

unsigned long long residentBytes(pid_t pid) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  // Skips the six characters of "VmRSS:"; strtoull passes over the blanks and stops at the unit.
  // The kernel reports kB, so "VmRSS: 2048 kB" gives 2097152.
  return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

int statusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) {
    return 0;
  }
  // The code follows the nine characters of "HTTP/1.1 ", and the size check above guarantees three
  // more: "HTTP/1.1 431" gives 431.
  return std::atoi(answer.c_str() + 9);
}

std::unique_ptr<ServiceProcess> ServiceProcess::start(
    const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
    const std::string& stderrFile, std::string* error) {
  std::vector<std::string> argvText{cloudBinary()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size());
  for (std::string& a : argvText) {
    // The pointers lead into argvText, which must not change or go away before posix_spawn has
    // returned. The same holds for envp and envText.
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : env) {
      // The "=" makes the whole name match: an override of PATH drops "PATH=/bin" but keeps
      // "PATHEXT=x". Dropping the inherited entry avoids two values for one name.
      replaced = replaced || entry.rfind(name + "=", 0) == 0;
    }
    if (!replaced) {
      envText.push_back(entry);
    }
  }
  for (const auto& [name, value] : env) {
    std::string entry = name;
    entry.append("=").append(value);
    envText.push_back(std::move(entry));
  }
  std::vector<char*> envp;
  envp.reserve(envText.size());
  for (std::string& e : envText) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output survives the exec, while both original pipe ends are
  // close-on-exec and vanish from the child.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  std::unique_ptr<ServiceProcess> process(new ServiceProcess());
  const int rc = posix_spawn(&process->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end, or read() would never see the end of output
  // when the child dies.
  close(out[1]);
  process->stdoutFd_ = out[0];
  if (rc != 0) {
    // Keeps the destructor from signalling a process that was never started. posix_spawn returns
    // its error number, hence rc in the message rather than errno.
    process->pid_ = -1;
    *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return nullptr;
  }

  // Sanitizer builds start slowly; the bound only keeps a broken binary from hanging a test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string output;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{process->stdoutFd_, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[512];
      const ssize_t n = read(process->stdoutFd_, buffer, sizeof buffer);
      if (n <= 0) {
        break;  // the process closed its output: it is gone
      }
      output.append(buffer, static_cast<std::size_t>(n));
      const std::size_t marker = output.find("listening on ");
      const std::size_t end = output.find('\n', marker);
      if (marker != std::string::npos && end != std::string::npos) {
        const std::size_t colon = output.rfind(':', end);
        process->port_ = std::atoi(output.substr(colon + 1, end - colon - 1).c_str());
        return process;
      }
    }
  }
  // Ends and reaps the child first, so that its standard error is complete when it is read below.
  process->wait(2000);
  *error = "the service did not get ready; its standard error:\n" + readFile(stderrFile);
  return nullptr;
}

ServiceProcess::~ServiceProcess() {
  // The check matters: kill() with -1 would signal every process this user may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdoutFd_ >= 0) {
    close(stdoutFd_);
  }
}

void ServiceProcess::signal(int sig) const {
  if (pid_ > 0) {
    ::kill(pid_, sig);
  }
}

int ServiceProcess::wait(int timeoutMs) {
  if (pid_ <= 0) {
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the number may be reused by another process, so it is forgotten at once.
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

}  // namespace cloud::testing
