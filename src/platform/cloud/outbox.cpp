#include "platform/cloud/outbox.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "platform/cloud/private_file.h"
#include "platform/cloud/user_file.h"

namespace platform::cloud {
namespace {

// A record is at most 64 KiB at the service; a handful of paths fit with room to spare.
constexpr std::size_t kMaxOutboxBytes = std::size_t{4} * 1024 * 1024;

}  // namespace

std::vector<UnsentWrite> readOutbox(const std::filesystem::path& file, std::string* problem) {
  const PrivateFileRead read = readPrivateFile(file, kMaxOutboxBytes);
  if (read.state == PrivateFileState::Missing) {
    return {};
  }
  if (read.state == PrivateFileState::Unusable) {
    if (problem) {
      *problem = read.problem;
    }
    return {};
  }
  const nlohmann::json entries = nlohmann::json::parse(read.text, nullptr, false);
  std::vector<UnsentWrite> writes;
  if (entries.is_array()) {
    for (const nlohmann::json& entry : entries) {
      if (!entry.is_object()) {
        continue;
      }
      const auto text = [&](const char* name) {
        const auto it = entry.find(name);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      UnsentWrite write{text("lane"), {"PUT", text("target"), text("body"), text("token")}};
      // Only what this client itself would send: a PUT to a data path with a usable token.
      if (write.call.target.find("/v1/data/") == std::string::npos ||
          !isUsableToken(write.call.bearerToken) || !nlohmann::json::accept(write.call.body)) {
        continue;
      }
      writes.push_back(std::move(write));
    }
  }
  if (writes.empty() && problem) {
    *problem = file.string() + " holds no writes this client can send";
  }
  return writes;
}

bool writeOutbox(const std::filesystem::path& file, const std::vector<UnsentWrite>& writes,
                 std::string* error) {
  if (writes.empty()) {
    return removePrivateFile(file, error);
  }
  std::string text;
  try {
    nlohmann::json entries = nlohmann::json::array();
    for (const UnsentWrite& write : writes) {
      entries.push_back({{"lane", write.lane},
                         {"target", write.call.target},
                         {"body", write.call.body},
                         {"token", write.call.bearerToken}});
    }
    text = entries.dump() + "\n";
  } catch (const nlohmann::json::exception& problem) {
    // Text that is not UTF-8 cannot be kept as JSON. The file as it was stays, and the caller,
    // a destructor among them, hears of it instead of the program ending.
    *error = std::string("unsent writes cannot be kept: ") + problem.what();
    return false;
  }
  return writePrivateFile(file, text, error);
}

}  // namespace platform::cloud
