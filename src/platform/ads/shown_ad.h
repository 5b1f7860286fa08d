#pragma once
// The ad that covers the screen right now, as the front end draws it and the player's input
// addresses it.

#include <string>

#include "platform/ads/reward.h"

namespace platform::ads {

enum class AdKind { Interstitial, Rewarded };

struct ShownAd {
  AdKind kind = AdKind::Interstitial;
  std::string unitId;
  std::string title;
  std::string body;
  std::string actionLabel;    // the promo's call to action, e.g. "Play now"
  std::string destination;    // where the call to action leads: the name of the game's button for
                              // it ("PlayButton"); "": the screen the ad covers
  float secondsLeft = 0.0f;   // rewarded: countdown until the reward is earned; 0 for interstitials
  bool rewardEarned = false;  // rewarded: the countdown ran out (or automation finished it with reward)
  Reward reward;              // rewarded: what the video pays
};

}  // namespace platform::ads
