#pragma once
// The interstitial and rewarded ad slots that the game scene's and the menu's controllers each own.
//
// The ad network raises its events on a thread of its own. The handlers subscribed here only post
// the matching Handle… call onto an EventQueue: the controller's own, which it drains first thing
// in its frame routine, or one of the slots' own that update() drains. Either way they run on the
// main thread in the order the events were raised.
// So every Handle… member below runs on the main thread and may touch scene state.
//
// Every failed load, opening and closing asks for a fresh ad, so one is usually at hand. Failed
// loads are answered after a RetryBackoff wait rather than at once (see retry_backoff.h).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "game/ads/ad_settings.h"
#include "game/ads/retry_backoff.h"
#include "game/event_queue.h"
#include "platform/ads/ad_network.h"

namespace game {

// Values of `adReward`: which grant the rewarded ad being shown pays.
inline constexpr std::string_view kChestIncomeReward = "10xChestIncome";
inline constexpr std::string_view kFreeGemReward = "FreeGem";
inline constexpr std::string_view kOfflineIncomeReward = "10xOfflineIncome";

// The game scene's grants, called on the main thread when the player has earned a rewarded ad.
struct RewardGrants {
  std::function<void()> chestIncome10x;
  std::function<void()> freeGem;
  std::function<void()> offlineIncome10x;
};

class AdSlots {
 public:
  // Whose slots these are. Both request and reload ads; only the game scene pays rewards.
  enum class Scene { Menu, Game };
  // Monotonic seconds. Paces the retries after failed loads; tests and the headless driver pass
  // their own so no one has to wait in real time.
  using Clock = std::function<double()>;

  // `events`: the controller's queue, which the controller drains; none: the slots keep their own
  // and update() drains it.
  AdSlots(platform::ads::AdNetwork& network, Scene scene, AdSettings settings = AdSettings::fromEnvironment(),
          Clock clock = {}, const std::shared_ptr<EventQueue>& events = nullptr);
  // Closes the queue: events still arriving for ads of this scene are dropped, never run on a
  // controller that is gone.
  ~AdSlots();
  AdSlots(const AdSlots&) = delete;
  AdSlots& operator=(const AdSlots&) = delete;

  void setRewardGrants(RewardGrants grants) { grants_ = std::move(grants); }

  // First steps of the controller's start routine: initialise the network with `adAppId`, then
  // RequestInterstitial(), then RequestRewarded().
  void start();
  // First step of the controller's frame routine: the handlers of the events raised since the last
  // frame, in order, then any retry whose wait is over.
  void update();

  // Destroys the current interstitial if there is one, creates a new one, subscribes the five
  // handlers and loads it.
  void RequestInterstitial();
  // Creates a new rewarded ad in place of the current one (which is dropped, not destroyed: it may
  // still be on screen and owe its closed event), subscribes the six handlers and loads it.
  void RequestRewarded();

  void HandleOnAdLoaded();
  void HandleOnAdFailedToLoad(const platform::ads::AdError& error);
  void HandleOnAdOpened();
  void HandleOnAdClosed();
  void HandleOnAdLeavingApplication();
  void HandleRewardedAdLoaded();
  void HandleRewardedAdFailedToLoad(const platform::ads::AdError& error);
  void HandleRewardedAdOpening();
  void HandleRewardedAdFailedToShow(const platform::ads::AdError& error);
  void HandleRewardedAdClosed();
  // Game scene: requests the next rewarded ad, then pays the grant `adReward` names and clears the
  // tag. An empty or unknown tag pays nothing and is left as it is. Menu: nothing.
  void HandleUserEarnedReward(const platform::ads::Reward& reward);

  // The game scene's rewarded buttons; GameHandler forwards its operations of the same names. The
  // callbacks hide the pressed button or panel in the scene.
  void toVideo();
  void chestAdButtonPressed(const std::function<void()>& deactivateChestAdButton);
  void offlineIncomeAdButtonPressed(const std::function<void()>& deactivateOfflineIncomeAdPanel);
  void offlineIncomeAdButtonClose(const std::function<void()>& deactivateOfflineIncomeAdPanel);

  // For the ad offers at the end of a candy game and at a chest opening.
  bool interstitialLoaded() const { return interstitial != nullptr && interstitial->isLoaded(); }
  bool rewardedLoaded() const { return rewarded != nullptr && rewarded->isLoaded(); }
  // Shows the interstitial if it is loaded; false otherwise.
  bool showInterstitial();

  // When the retry after a failed load is due, on the Clock; none when no retry waits.
  std::optional<double> interstitialRetryAt() const;
  std::optional<double> rewardedRetryAt() const;
  // Work posted and not yet run (it runs at the next drain).
  std::size_t pendingEvents() const { return queue_->pending(); }

  const Scene scene;
  const std::string interstitialUnitId;
  const std::string rewardedUnitId;

  std::string adAppId;
  std::shared_ptr<platform::ads::InterstitialAd> interstitial;  // none before the first request
  std::shared_ptr<platform::ads::RewardedAd> rewarded;
  std::string adReward;  // tag of the rewarded ad being shown; "" when none

 private:
  // Shows the rewarded ad if it is loaded; a press without one only keeps its tag.
  void showRewardedIfLoaded();
  // An event subscription that posts `handler`, with copies of the event's arguments, to the main
  // thread. It holds the queue shared, so an event raised while the slots are being destroyed finds
  // a closed queue, not freed memory.
  template <typename... Args>
  auto postTo(void (AdSlots::*handler)(Args...));

  platform::ads::AdNetwork& network_;
  Clock clock_;
  RewardGrants grants_;
  std::shared_ptr<EventQueue> queue_;
  bool drainsQueue_ = false;  // the queue is the slots' own
  RetryBackoff interstitialBackoff_;
  RetryBackoff rewardedBackoff_;
  struct PendingRetry {
    double failedAt;  // on the Clock
    double dueAt;
  };
  void scheduleRetry(std::optional<PendingRetry>& retry, RetryBackoff& backoff);
  bool retryDue(const std::optional<PendingRetry>& retry, double now) const;

  std::optional<PendingRetry> interstitialRetry_;
  std::optional<PendingRetry> rewardedRetry_;
};

}  // namespace game
