#include "service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
  return CANDYWORKS_CLOUD_BINARY;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "candyworks-cloud-test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<ServiceProcess> ServiceProcess::start(
    const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
    const std::string& stderrFile, std::string* error) {
  std::vector<std::string> argvText{cloudBinary()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : env) {
      replaced = replaced || entry.rfind(name + "=", 0) == 0;
    }
    if (!replaced) {
      envText.push_back(entry);
    }
  }
  for (const auto& [name, value] : env) {
    envText.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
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
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  std::unique_ptr<ServiceProcess> process(new ServiceProcess());
  const int rc = posix_spawn(&process->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  process->stdoutFd_ = out[0];
  if (rc != 0) {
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
  process->wait(2000);
  *error = "the service did not get ready; its standard error:\n" + readFile(stderrFile);
  return nullptr;
}

ServiceProcess::~ServiceProcess() {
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
