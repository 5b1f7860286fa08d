/*
 * Keeps a small secret on disk through POSIX calls, reporting their failures as a state or false
 * with a one-line reason. Reading checks the opened descriptor before taking any bytes from it.
 * Replacing fills and syncs a sibling ".tmp" file, then renames it over the target. That temporary
 * name is fixed per target, so writes to one path must come one at a time.
 */
#include "platform/cloud/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform::cloud {
namespace {

std::string why(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// One write may take only part of the data: if 4096 of 10000 bytes go, the loop offers the
// remaining 5904. On false, errno still holds the reason.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A rename or unlink changes the folder, which syncing the file itself does not cover. A bare file
// name has no parent, hence ".".
void syncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  ::fsync(fd);  // best effort: some file systems refuse to sync a folder
  ::close(fd);
}

}  // namespace

PrivateFileRead readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes) {
  PrivateFileRead out;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // The default state, Missing, stands. A symlink fails with ELOOP instead and ends up Unusable.
    if (errno == ENOENT) {
      return out;
    }
    out.state = PrivateFileState::Unusable;
    out.problem = why("cannot open", file, errno);
    return out;
  }
  // Every early return below is a failure; only a complete read changes this.
  out.state = PrivateFileState::Unusable;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    out.problem = file.string() + " is not a regular file";
    ::close(fd);
    return out;
  }
  // Any group or other bit counts: 0644 & 077 is 044, while 0600 gives 0.
  if ((info.st_mode & 077) != 0) {
    ::fchmod(fd, 0600);  // it holds a secret: tighten it
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      out.problem = why("cannot read", file, errno);
      break;
    }
    if (got == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // Exactly maxBytes passes; one byte more fails, before the rest is read.
    if (text.size() > maxBytes) {
      out.problem = file.string() + " is too big to be ours";
      break;
    }
  }
  ::close(fd);
  if (!out.problem.empty()) {
    return out;
  }
  out.state = PrivateFileState::Read;
  out.text = std::move(text);
  return out;
}

bool writePrivateFile(const std::filesystem::path& file, const std::string& text, std::string* error) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  // A leftover from a crash (or anything planted there) is removed, then the file is created
  // fresh: O_EXCL refuses to follow a symlink or reuse a file someone else made.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    if (error) {
      *error = why("cannot remove", temporary, errno);
    }
    return false;
  }
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) {
      *error = why("cannot create", temporary, errno);
    }
    return false;
  }
  // The umask can only take bits away, but say it outright: this file holds a secret.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  // Saved now because close and unlink may overwrite errno.
  const int writeError = errno;
  // Close stands first so that it runs even when writing failed.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    if (error) {
      *error = why("cannot write", temporary, writeError);
    }
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    if (error) {
      *error = why("cannot replace", file, errno);
    }
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolder(file);
  return true;
}

bool removePrivateFile(const std::filesystem::path& file, std::string* error) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    if (error) {
      *error = why("cannot remove", file, errno);
    }
    return false;
  }
  syncFolder(file);
  return true;
}

}  // namespace platform::cloud
