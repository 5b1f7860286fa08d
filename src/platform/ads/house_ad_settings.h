#pragma once
// Tuning of the house ad network. Defaults suit play; automation and tests usually want no delay
// and a fixed seed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::ads {

struct HouseAdSettings {
  double fillRate = 1.0;                     // share of loads that get an ad, 0 to 1
  std::chrono::milliseconds loadDelay{250};  // time from load() to its loaded/failed event
  std::uint64_t seed = 0x43616e6479ULL;      // seeds the fill draws and the choice of promo
  float rewardSeconds = 5.0f;                // length of a rewarded video's countdown
  std::string rewardType = "coins";          // what the network says a rewarded ad pays
  double rewardAmount = 10.0;

  // Reads CANDYWORKS_HOUSE_AD_FILL (0..1), CANDYWORKS_HOUSE_AD_DELAY_MS (0..60000),
  // CANDYWORKS_HOUSE_AD_SEED and CANDYWORKS_HOUSE_AD_REWARD_SECONDS (0..600) over the defaults.
  // A value that does not parse or is out of range is skipped and described in `problems`.
  static HouseAdSettings fromEnvironment(std::vector<std::string>* problems = nullptr);
  static HouseAdSettings fromEnvironment(const std::function<const char*(const char*)>& getenv,
                                         std::vector<std::string>* problems = nullptr);
};

}  // namespace platform::ads
