/*
 * Picks the folder for the game's files and makes it usable. The first absolute base wins:
 * XDG_DATA_HOME, then HOME, then the account's home from the password database. The choice then
 * goes through ensureDataDir, which creates what is missing and checks access.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr const char* kAppFolder = "candyworks";

// Returning nullopt_t lets a caller report and leave in one return statement, whatever its
// optional holds.
std::nullopt_t dataDirFailure(std::string* error, const std::string& line) {
  if (error != nullptr) {
    *error = line;
  }
  return std::nullopt;
}

std::nullopt_t dataDirFailure(std::string* error, const std::filesystem::path& dir,
                              const std::string& reason) {
  return dataDirFailure(error, "data directory " + dir.string() + ": " + reason);
}

std::string homeFromPasswordDatabase() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no size to suggest; the fixed size then serves.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into `buffer`, so the text is copied out before the buffer goes.
  return found->pw_dir;
}

}  // namespace

std::optional<std::filesystem::path> dataDirFromEnvironment(const char* xdgDataHome, const char* home) {
  if (xdgDataHome != nullptr) {
    const std::filesystem::path base(xdgDataHome);
    // An empty path is not absolute either, so an empty variable falls through to HOME.
    if (base.is_absolute()) {
      return base / kAppFolder;
    }
  }
  if (home != nullptr) {
    const std::filesystem::path base(home);
    if (base.is_absolute()) {
      return base / ".local" / "share" / kAppFolder;
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> defaultDataDir(std::string* error) {
  std::optional<std::filesystem::path> dir =
      dataDirFromEnvironment(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!dir) {
    const std::string home = homeFromPasswordDatabase();
    dir = dataDirFromEnvironment(nullptr, home.c_str());
  }
  if (!dir) {
    return dataDirFailure(error, "data directory: neither XDG_DATA_HOME nor HOME names an absolute folder");
  }
  return ensureDataDir(*dir, error);
}

std::optional<std::filesystem::path> ensureDataDir(const std::filesystem::path& dir, std::string* error) {
  if (dir.empty()) {
    return dataDirFailure(error, dir, "empty path");
  }

  // Walk down from the root so every folder we create gets 0700; std::filesystem's
  // create_directories would apply the umask's usual 0755.
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    // The root cannot be created, and a trailing slash yields an empty last part: "/a/b/" walks
    // "/", "a", "b", "".
    if (part.empty() || part == prefix.root_path()) {
      continue;
    }
    // Creating first and asking afterwards means a folder another process makes meanwhile simply
    // counts as existing.
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      continue;
    }
    // Saved at once, because stat may overwrite errno.
    const int errorNumber = errno;
    struct stat info {};
    if (errorNumber == EEXIST && ::stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) {
        continue;
      }
      return dataDirFailure(error, dir, prefix.string() + " exists and is not a folder");
    }
    return dataDirFailure(error, dir, "cannot create " + prefix.string() + ": " + std::strerror(errorNumber));
  }

  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return dataDirFailure(error, dir, std::string("not writable: ") + std::strerror(errno));
  }
  return dir;
}

}  // namespace platform
