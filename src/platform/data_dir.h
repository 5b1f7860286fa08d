#pragma once
// Where the game keeps its files on this device (the local store, the embedded cloud's database).

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace platform {

// The folder could not be resolved, created or used; what() names the folder and the reason.
class DataDirError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_DATA_HOME/candyworks, else $HOME/.local/share/candyworks. A relative or empty
// XDG_DATA_HOME is ignored, as the XDG base-directory rules ask. Nothing when neither
// variable gives an absolute folder.
std::optional<std::filesystem::path> dataDirFromEnvironment(const char* xdgDataHome, const char* home);

// The folder above for this process's environment (falling back to the account's home folder
// from the password database when HOME is unset), created if missing.
// Throws DataDirError when no folder can be found or made.
std::filesystem::path defaultDataDir();

// Makes sure `dir` exists and is a writable folder: missing folders along the path are created
// with mode 0700, since the store holds the player's own data. An existing folder keeps its mode.
// Returns `dir`. Throws DataDirError otherwise. The --data-dir flag is passed through this too.
std::filesystem::path ensureDataDir(const std::filesystem::path& dir);

}  // namespace platform
