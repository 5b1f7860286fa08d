#pragma once
// Where the game keeps its files on this device (the local store, the embedded cloud's database).

//
// A folder that cannot be found, made or used answers nothing, with a one-line reason naming the
// folder put into `error` (when given).

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// $XDG_DATA_HOME/candyworks, else $HOME/.local/share/candyworks. A relative or empty
// XDG_DATA_HOME is ignored, as the XDG base-directory rules ask. Nothing when neither
// variable gives an absolute folder.
std::optional<std::filesystem::path> dataDirFromEnvironment(const char* xdgDataHome, const char* home);

// The folder above for this process's environment (falling back to the account's home folder
// from the password database when HOME is unset), created if missing.
std::optional<std::filesystem::path> defaultDataDir(std::string* error);

// Makes sure `dir` exists and is a writable folder: missing folders along the path are created
// with mode 0700, since the store holds the player's own data. An existing folder keeps its mode.
// Returns `dir`; nothing when it is not usable. The --data-dir flag is passed through this too.
std::optional<std::filesystem::path> ensureDataDir(const std::filesystem::path& dir, std::string* error);

}  // namespace platform
