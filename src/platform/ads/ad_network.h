#pragma once
// The ad network client as the game sees it. The game scene and the menu each initialise it with
// the application id at scene start and create one interstitial and one rewarded ad at a time.

#include <memory>
#include <string>

#include "platform/ads/interstitial_ad.h"
#include "platform/ads/rewarded_ad.h"

namespace platform::ads {

class AdNetwork {
 public:
  virtual ~AdNetwork() = default;

  // Safe to call again (each scene does); the last id wins.
  virtual void initialize(const std::string& appId) = 0;
  virtual std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId) = 0;
  virtual std::shared_ptr<RewardedAd> createRewarded(const std::string& unitId) = 0;
};

}  // namespace platform::ads
