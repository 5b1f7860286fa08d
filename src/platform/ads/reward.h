#pragma once
// What a rewarded ad pays out, as the network describes it. The game routes rewards by its own tag
// and does not read these values.

#include <string>

namespace platform::ads {

struct Reward {
  std::string type;
  double amount = 0.0;
};

}  // namespace platform::ads
