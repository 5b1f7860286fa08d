#pragma once
// The ad application id and the two unit ids. Both controllers use the same values. They are
// deployment data: compiled-in house-ad ids, which an operator may override from the environment
// (CANDYWORKS_AD_APP_ID, CANDYWORKS_AD_INTERSTITIAL_UNIT_ID, CANDYWORKS_AD_REWARDED_UNIT_ID).

#include <functional>
#include <string>
#include <string_view>

namespace game {

inline constexpr std::string_view kDefaultAdAppId = "candyworks-house-app";
inline constexpr std::string_view kDefaultInterstitialUnitId = "candyworks-house/interstitial";
inline constexpr std::string_view kDefaultRewardedUnitId = "candyworks-house/rewarded";

struct AdSettings {
  std::string appId{kDefaultAdAppId};
  std::string interstitialUnitId{kDefaultInterstitialUnitId};
  std::string rewardedUnitId{kDefaultRewardedUnitId};

  // The defaults, with each variable that is set and not empty taking its place.
  static AdSettings fromEnvironment();
  static AdSettings fromEnvironment(const std::function<const char*(const char*)>& getenv);
};

}  // namespace game
