/*
 * Starts child processes with their standard output on a pipe and either watches or drains that
 * pipe. Both public ways in go through spawn(), which merges the environment and hands back the
 * pid and the pipe's read end. ServerProcess::start() reads until the port is announced and leaves
 * the child running for stop() or the destructor to end, while runToEnd() reads to end of file and
 * then reaps the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace cloud::load {

namespace {

// Entries of ours that `extra` also names are dropped before `extra` is appended, so the child
// does not see an inherited value beside its replacement.
std::vector<std::string> mergedEnvironment(const Environment& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) {
      replaced = replaced || key == name;
    }
    if (!replaced) {
      out.push_back(entry);
    }
  }
  for (const auto& [key, value] : extra) {
    out.push_back(key + "=" + value);
  }
  return out;
}

// The result points into `strings`, which must outlive it and stay unchanged; the closing null
// pointer is what posix_spawn() needs to find the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// Spawns with standard output into a pipe (returned in *readFd) and standard error into
// `stderrFile` (or inherited when empty).
pid_t spawn(const std::vector<std::string>& argv, const Environment& env, const std::string& stderrFile,
            int* readFd) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the child and of children started later; the copy
  // dup2 makes as standard output does not carry the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (!stderrFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = mergedEnvironment(env);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(envStrings);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  *readFd = pipeFds[0];
  return pid;
}

}  // namespace

std::unique_ptr<ServerProcess> ServerProcess::start(const std::vector<std::string>& argv,
                                                    const Environment& env, const std::string& stderrFile,
                                                    std::string* error) {
  std::unique_ptr<ServerProcess> p(new ServerProcess());
  p->pid_ = spawn(argv, env, stderrFile, &p->stdoutFd_);
  if (p->pid_ < 0) {
    *error = "cannot run " + argv[0] + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{p->stdoutFd_, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) {
      continue;
    }
    char buffer[512];
    const ssize_t n = ::read(p->stdoutFd_, buffer, sizeof buffer);
    // End of file here means the child closed its output, normally by exiting. Returning drops
    // `p`, whose destructor stops and reaps whatever is left.
    if (n <= 0) {
      *error = argv[0] + " ended before it served (see " + stderrFile + ")";
      return nullptr;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    const std::size_t at = out.find("listening on ");
    // The line may arrive in pieces, so nothing is parsed until its newline is in. The port is
    // what follows the last colon: a line ending in ":40123" gives 40123.
    const std::size_t eol = at == std::string::npos ? at : out.find('\n', at);
    if (eol != std::string::npos) {
      const std::string line = out.substr(at, eol - at);
      p->port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
      return p;
    }
  }
  *error = argv[0] + " did not start serving within 120 s";
  return nullptr;
}

ServerProcess::~ServerProcess() {
  stop();
}

void ServerProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // waitpid() returns 0 while the child still runs, so this polls every 20 ms and also reaps it,
    // leaving no zombie.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
  if (stdoutFd_ >= 0) {
    ::close(stdoutFd_);
    stdoutFd_ = -1;
  }
}

std::string runToEnd(const std::vector<std::string>& argv, const Environment& env, int* status) {
  int fd = -1;
  const pid_t pid = spawn(argv, env, "", &fd);
  *status = -1;
  if (pid < 0) {
    return {};
  }
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  // The read ends only when every write end is closed, which is why spawn() closes the parent's
  // copy. Draining before waitpid() keeps a child with much output from blocking on a full pipe.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int raw = 0;
  waitpid(pid, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace cloud::load
