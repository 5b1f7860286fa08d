#pragma once
// Runs the real game binary headless over a data folder and collects its answers, one parsed JSON
// object per command line.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace e2e {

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

}  // namespace e2e
