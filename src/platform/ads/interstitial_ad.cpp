/*
 * Stores the ad's unit id, moving the string into place.
 */
#include "platform/ads/interstitial_ad.h"

#include <utility>

namespace platform::ads {

InterstitialAd::InterstitialAd(std::string unitId) : unitId_(std::move(unitId)) {}

}  // namespace platform::ads
