/*
 * Converts the signed-in user to and from one line of JSON and leaves the disk work to the
 * private-file helpers. What is read must pass the uid and token checks before it is handed out,
 * so a damaged file ends as Unusable, not as a half-filled user.
 */
#include "platform/cloud/user_file.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/cloud/private_file.h"

namespace platform::cloud {
namespace {

constexpr std::size_t kMaxFileBytes = 4096;  // a uid and a token; anything bigger is not ours

bool isBase64urlChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

}  // namespace

bool isUsableUid(std::string_view uid) {
  return !uid.empty() && uid.size() <= 64 && std::all_of(uid.begin(), uid.end(), isBase64urlChar);
}

bool isUsableToken(std::string_view token) {
  return !token.empty() && token.size() <= 512 && std::all_of(token.begin(), token.end(), [](char c) {
    return isBase64urlChar(c) || c == '+' || c == '/' || c == '=' || c == '.';
  });
}

UserFileRead readUserFile(const std::filesystem::path& file) {
  UserFileRead out;
  PrivateFileRead read = readPrivateFile(file, kMaxFileBytes);
  // `out` starts as Missing, so it can go back untouched.
  if (read.state == PrivateFileState::Missing) {
    return out;
  }
  // From here on every early return means Unusable; only the last step lifts the state to Loaded.
  out.state = UserFileState::Unusable;
  if (read.state == PrivateFileState::Unusable) {
    out.problem = "the saved cloud user cannot be used: " + read.problem;
    return out;
  }
  // The false turns exceptions off: broken JSON gives a value that is not an object, both fields
  // come out empty, and the check below refuses them.
  const nlohmann::json parsed = nlohmann::json::parse(read.text, nullptr, false);
  const auto field = [&](const char* name) -> std::string {
    if (!parsed.is_object()) {
      return {};
    }
    const auto it = parsed.find(name);
    return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  StoredUser user{field("uid"), field("token")};
  if (!isUsableUid(user.uid) || !isUsableToken(user.token)) {
    // Names the file but not its contents, which keeps the token out of messages.
    out.problem = "the saved cloud user in " + file.string() + " is not a uid and a token";
    return out;
  }
  out.state = UserFileState::Loaded;
  out.user = std::move(user);
  return out;
}

bool writeUserFile(const std::filesystem::path& file, const StoredUser& user, std::string* error) {
  return writePrivateFile(file, nlohmann::json{{"uid", user.uid}, {"token", user.token}}.dump() + "\n",
                          error);
}

bool removeUserFile(const std::filesystem::path& file, std::string* error) {
  return removePrivateFile(file, error);
}

}  // namespace platform::cloud
