#pragma once
// Writes that had not landed when the game quit (the network was down, the service away), kept
// in a private file until the next run sends them. Without it a quit while offline would drop
// the progress made since the last save that landed.
//
// Each entry holds the request as it was made, bearer token included, hence the private file.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cloud/request_queue.h"

namespace platform::cloud {

// The entries in `file`; none when it is missing. An unusable file yields none and a reason in
// *problem (it is left where it is).
std::vector<UnsentWrite> readOutbox(const std::filesystem::path& file, std::string* problem);

// Replaces `file` with `writes`, or removes it when there are none. False and a reason in *error.
bool writeOutbox(const std::filesystem::path& file, const std::vector<UnsentWrite>& writes,
                 std::string* error);

}  // namespace platform::cloud
