#include "game_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace e2e {

ScratchDir::ScratchDir() {
  std::random_device seed;
  path_ = std::filesystem::temp_directory_path() /
          ("candyworks-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Single-quotes a word for /bin/sh.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

Run runGame(const std::filesystem::path& dataDir, const std::vector<std::string>& commands,
            const std::vector<std::string>& extraArgs) {
  const std::filesystem::path script = dataDir.parent_path() / (dataDir.filename().string() + ".script");
  {
    std::ofstream out(script);
    for (const std::string& line : commands) out << line << '\n';
  }
  std::string command = quoted(CANDYWORKS_BINARY) + " --headless --data-dir " + quoted(dataDir.string());
  for (const std::string& arg : extraArgs) command += " " + quoted(arg);
  command += " --script " + quoted(script.string());

  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start " + command);
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      run.rawLines.push_back(line);
      run.answers.push_back(nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false));
      line.clear();
    }
  }
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove(script);
  return run;
}

}  // namespace e2e
