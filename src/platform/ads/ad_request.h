#pragma once
// What the game asks for when it loads an ad. The game only ever builds the default request; the
// fields exist so a network can target without changing the load call.

#include <string>
#include <vector>

namespace platform::ads {

struct AdRequest {
  std::vector<std::string> keywords;  // free-form targeting hints; empty in the default request
};

}  // namespace platform::ads
