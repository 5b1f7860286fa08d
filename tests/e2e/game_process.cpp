/*
 * Starts the game as a child process and turns each line it prints into a JSON value, in two ways.
 * A batch run writes all commands to a script file, goes through the shell and reads until the
 * output ends, so its words must be quoted. A live process is spawned directly, with one pipe for
 * commands and one for answers, and takes one command at a time. Both report the exit code, or -1
 * when the process did not exit normally.
 */
#include "game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace e2e {

ScratchDir::ScratchDir() {
  std::random_device seed;
  // The process id and a random number keep test programs that run side by side out of each
  // other's folders.
  path_ = std::filesystem::temp_directory_path() /
          ("candyworks-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The overload with an error code does not report a failed removal by throwing, which in a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Single-quotes a word for /bin/sh.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote closes the word, adds an escaped
      // quote and opens it again: it's becomes 'it'\''s'.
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
  // The script lies beside the data folder, as data.script next to data, so the parent folder must
  // already exist.
  const std::filesystem::path script = dataDir.parent_path() / (dataDir.filename().string() + ".script");
  {
    // The inner scope closes the stream, so the whole script is on disk before the game starts.
    std::ofstream out(script);
    for (const std::string& line : commands) {
      out << line << '\n';
    }
  }
  std::string command = quoted(gameBinary()) + " --headless --data-dir " + quoted(dataDir.string());
  for (const std::string& arg : extraArgs) {
    command += " " + quoted(arg);
  }
  command += " --script " + quoted(script.string());

  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    throw std::runtime_error("cannot start " + command);
  }
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    // A long answer comes in pieces of up to 4095 characters, and only the newline completes it.
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      run.rawLines.push_back(line);
      // A line that is not JSON becomes a discarded value instead of an exception, so answers and
      // rawLines keep the same indexes.
      run.answers.push_back(nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false));
      line.clear();
    }
  }
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove(script);
  return run;
}

GameProcess::GameProcess(const std::filesystem::path& dataDir, const std::vector<std::string>& extraArgs) {
  // A game that is already gone must fail the test, not kill it with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words{gameBinary(), "--headless", "--data-dir", dataDir.string()};
  words.insert(words.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  int in[2];
  int out[2];
  // Close-on-exec keeps the original pipe ends out of the game. If it inherited the write end of
  // its own input, it would never see the end of the commands and finish() would wait forever. The
  // copies made by dup2 below lack the flag and stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start ") + gameBinary());
  }
  commands_ = ::fdopen(in[1], "w");
  answers_ = ::fdopen(out[0], "r");
}

GameProcess::~GameProcess() {
  finish();
}

nlohmann::json GameProcess::send(const std::string& line) {
  if (commands_ == nullptr) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  std::fputs((line + "\n").c_str(), commands_);
  // Without the flush the command could stay in the buffer while both processes wait for each
  // other.
  std::fflush(commands_);
  std::string answer;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, answers_) != nullptr) {
    answer += buffer;
    if (!answer.empty() && answer.back() == '\n') {
      break;
    }
  }
  return nlohmann::json::parse(answer, nullptr, /*allow_exceptions=*/false);
}

int GameProcess::finish() {
  // A second call returns here, so the destructor is harmless after a test has called finish()
  // itself.
  if (pid_ <= 0) {
    return -1;
  }
  if (commands_ != nullptr) {
    // Closing comes before the wait, because the end of its input is what tells the game to quit.
    std::fclose(commands_);
  }
  commands_ = nullptr;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (answers_ != nullptr) {
    std::fclose(answers_);
  }
  answers_ = nullptr;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
