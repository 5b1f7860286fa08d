/*
 * Checks how the ad ids and the house ad network's settings are read from environment variables.
 * The tests pass a lookup backed by a map, so the process's real environment is neither read nor
 * changed. Both readers fall back to their defaults for a value they cannot use. The house
 * settings also add a message to a list for a value they reject, and the table counts those
 * messages.
 */
#include "game/ads/ad_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ads/house_ad_settings.h"

namespace {

using Environment = std::map<std::string, std::string>;

// Gives nullptr for a missing name, as std::getenv does, while a variable set to nothing gives an
// empty string. The lambda refers to the map and returns pointers into it, so the map must outlive
// every use of the lookup.
auto lookupIn(const Environment& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

TEST(AdSettingsTest, EnvironmentOverridesOnlyIdsThatAreSetAndNotEmpty) {
  // The rewarded id is set but empty and the interstitial id is absent, so the two ways of ending
  // up with a default are both covered.
  const Environment env{{"CANDYWORKS_AD_APP_ID", "staging-app"}, {"CANDYWORKS_AD_REWARDED_UNIT_ID", ""}};
  const game::AdSettings settings = game::AdSettings::fromEnvironment(lookupIn(env));
  EXPECT_EQ(settings.appId, "staging-app");
  EXPECT_EQ(settings.interstitialUnitId, game::kDefaultInterstitialUnitId);
  EXPECT_EQ(settings.rewardedUnitId, game::kDefaultRewardedUnitId);
}

struct HouseSettingsCase {
  const char* name;
  Environment env;
  double fillRate;
  long long delayMs;
  float rewardSeconds;
  std::uint64_t seed;
  // One message is expected for each rejected variable. Unset variables are not problems, so the
  // "unset" row expects 0 and the row with four bad values expects 4.
  std::size_t problems;
};

void PrintTo(const HouseSettingsCase& c, std::ostream* os) {
  *os << c.name;
}

class HouseAdSettingsTest : public ::testing::TestWithParam<HouseSettingsCase> {};

TEST_P(HouseAdSettingsTest, ReadsValidValuesAndReportsTheRest) {
  const auto& c = GetParam();
  // Expected defaults come from a default-built object, so changing a default does not break the
  // table.
  const platform::ads::HouseAdSettings defaults;
  std::vector<std::string> problems;
  const auto settings = platform::ads::HouseAdSettings::fromEnvironment(lookupIn(c.env), &problems);
  EXPECT_DOUBLE_EQ(settings.fillRate, c.fillRate < 0 ? defaults.fillRate : c.fillRate);
  // The marker is negative because 0 is a real delay, used by the "valid" row.
  EXPECT_EQ(settings.loadDelay.count(), c.delayMs < 0 ? defaults.loadDelay.count() : c.delayMs);
  EXPECT_FLOAT_EQ(settings.rewardSeconds, c.rewardSeconds < 0 ? defaults.rewardSeconds : c.rewardSeconds);
  EXPECT_EQ(settings.seed, c.seed == 0 ? defaults.seed : c.seed);
  EXPECT_EQ(problems.size(), c.problems);
}

// -1 (or seed 0) in a column means "the default".
INSTANTIATE_TEST_SUITE_P(Cases, HouseAdSettingsTest,
                         ::testing::Values(HouseSettingsCase{"unset", {}, -1, -1, -1, 0, 0},
                                           HouseSettingsCase{"valid",
                                                             {{"CANDYWORKS_HOUSE_AD_FILL", "0.25"},
                                                              {"CANDYWORKS_HOUSE_AD_DELAY_MS", "0"},
                                                              {"CANDYWORKS_HOUSE_AD_REWARD_SECONDS", "2.5"},
                                                              {"CANDYWORKS_HOUSE_AD_SEED", "42"}},
                                                             0.25,
                                                             0,
                                                             2.5f,
                                                             42,
                                                             0},
                                           HouseSettingsCase{"garbage and out of range",
                                                             {{"CANDYWORKS_HOUSE_AD_FILL", "1.5"},
                                                              {"CANDYWORKS_HOUSE_AD_DELAY_MS", "10ms"},
                                                              {"CANDYWORKS_HOUSE_AD_REWARD_SECONDS", "nan"},
                                                              {"CANDYWORKS_HOUSE_AD_SEED", "-3"}},
                                                             -1,
                                                             -1,
                                                             -1,
                                                             0,
                                                             4}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "garbage and out of range" becomes
                           // "garbage_and_out_of_range".
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

}  // namespace
