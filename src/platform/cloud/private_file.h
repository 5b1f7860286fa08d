#pragma once
// Small files that hold secrets (the user's token): readable by their owner only (0600) and
// replaced atomically. A write goes to a fresh temporary file created 0600, is synced, renamed
// over the old file and the folder is synced, so a crash leaves the old content or the new,
// never half of either, and the secret is never readable by others, not even for a moment.

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::cloud {

enum class PrivateFileState {
  Read,
  Missing,
  Unusable,  // cannot be opened or read, not a regular file, or over the size limit
};

struct PrivateFileRead {
  PrivateFileState state = PrivateFileState::Missing;
  std::string text;     // when Read
  std::string problem;  // when Unusable: one line naming the file and the reason
};

// Reads `file` (at most `maxBytes`), without following a symlink. A file that others may read
// too is tightened to 0600 on the way.
PrivateFileRead readPrivateFile(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces `file` with `text` as described above. False and a reason in *error on failure.
bool writePrivateFile(const std::filesystem::path& file, const std::string& text, std::string* error);

// Deletes `file` (a missing file is fine). False and a reason in *error on failure.
bool removePrivateFile(const std::filesystem::path& file, std::string* error);

}  // namespace platform::cloud
