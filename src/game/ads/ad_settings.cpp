#include "game/ads/ad_settings.h"

#include <cstdlib>

namespace game {

AdSettings AdSettings::fromEnvironment() {
  return fromEnvironment([](const char* name) { return std::getenv(name); });
}

AdSettings AdSettings::fromEnvironment(const std::function<const char*(const char*)>& getenv) {
  AdSettings settings;
  // An empty id could only make every load fail, so an empty variable counts as unset.
  auto take = [&getenv](const char* name, std::string& field) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') {
      field = value;
    }
  };
  take("CANDYWORKS_AD_APP_ID", settings.appId);
  take("CANDYWORKS_AD_INTERSTITIAL_UNIT_ID", settings.interstitialUnitId);
  take("CANDYWORKS_AD_REWARDED_UNIT_ID", settings.rewardedUnitId);
  return settings;
}

}  // namespace game
