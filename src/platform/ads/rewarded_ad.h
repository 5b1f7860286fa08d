#pragma once
// A full-screen video the player chooses to watch for a reward. One object per load, like
// InterstitialAd, but a rewarded ad has no destroy: dropping the last handle releases it, and the
// network keeps it alive until its pending events have been delivered.
//
// Events are raised on the ad network's own thread, in their natural order: opening, then
// user-earned-reward if the player watched to the end, then closed.

#include <functional>
#include <string>

#include "platform/ads/ad_error.h"
#include "platform/ads/ad_request.h"
#include "platform/ads/event_list.h"
#include "platform/ads/reward.h"

namespace platform::ads {

class RewardedAd {
 public:
  virtual ~RewardedAd() = default;
  RewardedAd(const RewardedAd&) = delete;
  RewardedAd& operator=(const RewardedAd&) = delete;

  // Starts loading; loaded or failed-to-load follows. Ignored while a load is pending or the ad is
  // on screen.
  virtual void load(const AdRequest& request) = 0;
  virtual bool isLoaded() const = 0;
  // Puts a loaded ad on screen (opening follows), or raises failed-to-show when it is not loaded
  // or another ad covers the screen.
  virtual void show() = 0;

  const std::string& unitId() const { return unitId_; }

  void onLoaded(std::function<void()> handler) { loaded_.subscribe(std::move(handler)); }
  void onFailedToLoad(std::function<void(const AdError&)> handler) {
    failedToLoad_.subscribe(std::move(handler));
  }
  void onFailedToShow(std::function<void(const AdError&)> handler) {
    failedToShow_.subscribe(std::move(handler));
  }
  void onOpening(std::function<void()> handler) { opening_.subscribe(std::move(handler)); }
  void onClosed(std::function<void()> handler) { closed_.subscribe(std::move(handler)); }
  void onUserEarnedReward(std::function<void(const Reward&)> handler) {
    userEarnedReward_.subscribe(std::move(handler));
  }

 protected:
  explicit RewardedAd(std::string unitId);

  // For implementations, called on the network's thread.
  void raiseLoaded() const { loaded_.raise(); }
  void raiseFailedToLoad(const AdError& error) const { failedToLoad_.raise(error); }
  void raiseFailedToShow(const AdError& error) const { failedToShow_.raise(error); }
  void raiseOpening() const { opening_.raise(); }
  void raiseClosed() const { closed_.raise(); }
  void raiseUserEarnedReward(const Reward& reward) const { userEarnedReward_.raise(reward); }

 private:
  std::string unitId_;
  EventList<> loaded_;
  EventList<const AdError&> failedToLoad_;
  EventList<const AdError&> failedToShow_;
  EventList<> opening_;
  EventList<> closed_;
  EventList<const Reward&> userEarnedReward_;
};

}  // namespace platform::ads
