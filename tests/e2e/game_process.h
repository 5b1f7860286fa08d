#pragma once
// Runs the real game binary headless over a data folder and collects its answers, one parsed JSON
// object per command line.

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace e2e {

// Where the build put the game binary (game_binary.cpp).
const char* gameBinary();

// A fresh, empty folder under the system's temporary folder, removed when this goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Run {
  int exitCode = -1;
  std::vector<nlohmann::json> answers;  // one per non-empty command line
  std::vector<std::string> rawLines;
};

// Runs `candyworks --headless --data-dir DIR EXTRA... --script FILE` with `commands` as the script.
Run runGame(const std::filesystem::path& dataDir, const std::vector<std::string>& commands,
            const std::vector<std::string>& extraArgs = {});

// The game binary running headless with its commands fed one at a time, for tests that must do
// something outside the game (kill a service) between two commands.
class GameProcess {
 public:
  // Starts `candyworks --headless --data-dir DIR EXTRA...` reading commands from a pipe.
  GameProcess(const std::filesystem::path& dataDir, const std::vector<std::string>& extraArgs = {});
  ~GameProcess();  // closes the commands (the game quits as at the end of a script) and waits
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Sends one command line and returns its parsed answer (a discarded value if the game is gone).
  nlohmann::json send(const std::string& line);
  // Closes the commands and waits for the game to end; its exit code (-1 if it did not exit).
  int finish();

 private:
  pid_t pid_ = -1;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
};

}  // namespace e2e
