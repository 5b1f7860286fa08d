/*
 * Keeps the unit id for unitId(), taking over the passed string.
 */
#include "platform/ads/rewarded_ad.h"

#include <utility>

namespace platform::ads {

RewardedAd::RewardedAd(std::string unitId) : unitId_(std::move(unitId)) {}

}  // namespace platform::ads
