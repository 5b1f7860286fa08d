#pragma once
// The signed-in user on disk: {"uid": "...", "token": "..."} in a private file (0600, replaced
// atomically; see private_file.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud {

struct StoredUser {
  std::string uid;
  std::string token;  // a secret: never logged
};

// What the service may hand out. The uid goes into request paths and the token into a header, so
// anything else (a '/', a line break) is refused rather than sent.
bool isUsableUid(std::string_view uid);      // base64url, 1 to 64 characters
bool isUsableToken(std::string_view token);  // base64 or base64url text, 1 to 512 characters

enum class UserFileState {
  Loaded,
  Missing,   // no file: nobody has signed in here yet
  Unusable,  // a file that cannot be read or does not hold a user; `problem` says why
};

struct UserFileRead {
  UserFileState state = UserFileState::Missing;
  std::optional<StoredUser> user;  // when Loaded
  std::string problem;             // when Unusable; never holds the token
};

// Reads `file`. A readable file that others may read too is tightened to 0600 on the way.
UserFileRead readUserFile(const std::filesystem::path& file);

// Replaces `file` with `user`, atomically and durably. False and a reason in *error on failure.
bool writeUserFile(const std::filesystem::path& file, const StoredUser& user, std::string* error);

// Deletes `file` (a missing file is fine). False and a reason in *error on failure.
bool removeUserFile(const std::filesystem::path& file, std::string* error);

}  // namespace platform::cloud
