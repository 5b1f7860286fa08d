/*
 * Keeps an interstitial and a rewarded ad on request and reacts to what the network reports about
 * them. start() makes the first requests; events then travel through postTo() and the queue to the
 * handlers, which ask for a replacement or schedule a retry that a later update() carries out. A
 * rewarded button stores its tag in adReward before the ad is shown, and HandleUserEarnedReward()
 * reads that tag to choose the grant.
 */
#include "game/ads/ad_slots.h"

#include <chrono>
#include <type_traits>

namespace game {
namespace {

// The starting point is arbitrary, so the values are good for differences only; setting the wall
// clock does not move them.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

AdSlots::AdSlots(platform::ads::AdNetwork& network, Scene scene, AdSettings settings, Clock clock,
                 const std::shared_ptr<EventQueue>& events)
    : scene(scene),
      interstitialUnitId(std::move(settings.interstitialUnitId)),
      rewardedUnitId(std::move(settings.rewardedUnitId)),
      adAppId(std::move(settings.appId)),
      network_(network),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)),
      queue_(events != nullptr ? events : std::make_shared<EventQueue>()),
      drainsQueue_(events == nullptr) {}

AdSlots::~AdSlots() {
  queue_->close();
}

template <typename... Args>
auto AdSlots::postTo(void (AdSlots::*handler)(Args...)) {
  return [queue = queue_, this, handler](Args... args) {
    // An argument may be a reference that is good only during the event call, so the job keeps
    // decayed copies: a const AdError& is stored as an AdError.
    queue->post([this, handler, ... copies = std::decay_t<Args>(args)] { (this->*handler)(copies...); });
  };
}

void AdSlots::start() {
  network_.initialize(adAppId);
  RequestInterstitial();
  RequestRewarded();
}

void AdSlots::update() {
  // Draining comes first so that retries are judged after the latest events. When the controller
  // drains the queue, update() is still needed for the retries.
  if (drainsQueue_) {
    queue_->drain();
  }
  if (!interstitialRetry_ && !rewardedRetry_) {
    return;
  }
  const double now = clock_();
  const bool interstitialDue = retryDue(interstitialRetry_, now);
  const bool rewardedDue = retryDue(rewardedRetry_, now);
  if (interstitialDue) {
    RequestInterstitial();
  }
  if (rewardedDue) {
    RequestRewarded();
  }
}

void AdSlots::scheduleRetry(std::optional<PendingRetry>& retry, RetryBackoff& backoff) {
  // One retry answers however many failures arrive before it is due (a dropped ad may still
  // report), so a burst of failures neither stacks requests nor stretches the wait.
  if (retry) {
    return;
  }
  // If nextDelay() gives 5, a failure at 100 is due at 105. Another failure at 102 changes nothing
  // and does not advance the backoff.
  const double now = clock_();
  retry = PendingRetry{now, now + backoff.nextDelay()};
}

// A clock set back (the simulated one can be) must not hold a retry back for as long as it moved.
bool AdSlots::retryDue(const std::optional<PendingRetry>& retry, double now) const {
  // With failedAt 100 and dueAt 105, a reading of 103 waits and 105 is due. A reading of 40 is due
  // at once, since time has run backwards.
  return retry && (now >= retry->dueAt || now < retry->failedAt);
}

std::optional<double> AdSlots::interstitialRetryAt() const {
  return interstitialRetry_ ? std::optional<double>(interstitialRetry_->dueAt) : std::nullopt;
}

std::optional<double> AdSlots::rewardedRetryAt() const {
  return rewardedRetry_ ? std::optional<double>(rewardedRetry_->dueAt) : std::nullopt;
}

void AdSlots::RequestInterstitial() {
  interstitialRetry_.reset();  // this request is the retry, or supersedes it
  if (interstitial) {
    interstitial->destroy();
  }
  interstitial = network_.createInterstitial(interstitialUnitId);
  if (!interstitial) {
    return;  // a network that cannot make ads leaves the slot empty; the offers check for that
  }
  // Subscribed before load(), so a result that comes straight away is not missed.
  interstitial->onLoaded(postTo(&AdSlots::HandleOnAdLoaded));
  interstitial->onFailedToLoad(postTo(&AdSlots::HandleOnAdFailedToLoad));
  interstitial->onOpening(postTo(&AdSlots::HandleOnAdOpened));
  interstitial->onClosed(postTo(&AdSlots::HandleOnAdClosed));
  interstitial->onLeavingApplication(postTo(&AdSlots::HandleOnAdLeavingApplication));
  interstitial->load(platform::ads::AdRequest{});
}

void AdSlots::RequestRewarded() {
  // Clears the wait, so update() does not ask a second time for the ad requested here.
  rewardedRetry_.reset();
  rewarded = network_.createRewarded(rewardedUnitId);
  if (!rewarded) {
    return;
  }
  rewarded->onLoaded(postTo(&AdSlots::HandleRewardedAdLoaded));
  rewarded->onFailedToLoad(postTo(&AdSlots::HandleRewardedAdFailedToLoad));
  rewarded->onFailedToShow(postTo(&AdSlots::HandleRewardedAdFailedToShow));
  rewarded->onOpening(postTo(&AdSlots::HandleRewardedAdOpening));
  rewarded->onClosed(postTo(&AdSlots::HandleRewardedAdClosed));
  rewarded->onUserEarnedReward(postTo(&AdSlots::HandleUserEarnedReward));
  rewarded->load(platform::ads::AdRequest{});
}

// A load that worked shows the network is reachable again: the next failure starts from the
// shortest wait.
void AdSlots::HandleOnAdLoaded() {
  interstitialBackoff_.reset();
}

// The cause of the error is not looked at; whatever it was, the slot waits its backoff.
void AdSlots::HandleOnAdFailedToLoad(const platform::ads::AdError&) {
  scheduleRetry(interstitialRetry_, interstitialBackoff_);
}

void AdSlots::HandleOnAdOpened() {
  RequestInterstitial();
}
void AdSlots::HandleOnAdClosed() {
  RequestInterstitial();
}
void AdSlots::HandleOnAdLeavingApplication() {}

void AdSlots::HandleRewardedAdLoaded() {
  rewardedBackoff_.reset();
}

void AdSlots::HandleRewardedAdFailedToLoad(const platform::ads::AdError&) {
  scheduleRetry(rewardedRetry_, rewardedBackoff_);
}

void AdSlots::HandleRewardedAdOpening() {}
// A failed show is answered at once, without the wait that failed loads get. If the new load fails
// too, the backoff takes over.
void AdSlots::HandleRewardedAdFailedToShow(const platform::ads::AdError&) {
  RequestRewarded();
}
void AdSlots::HandleRewardedAdClosed() {
  RequestRewarded();
}

void AdSlots::HandleUserEarnedReward(const platform::ads::Reward&) {
  if (scene != Scene::Game) {
    return;
  }
  // The used ad is replaced before the grant runs, so a grant that looks at the rewarded slot
  // finds the new ad, not the one just watched.
  RequestRewarded();
  const std::function<void()>* grant = nullptr;
  if (adReward == kChestIncomeReward) {
    grant = &grants_.chestIncome10x;
  } else if (adReward == kFreeGemReward) {
    grant = &grants_.freeGem;
  } else if (adReward == kOfflineIncomeReward) {
    grant = &grants_.offlineIncome10x;
  } else {
    return;  // nothing to pay; the tag stays for whoever set it
  }
  // A grant that was not set pays nothing, yet its tag is still cleared below.
  if (*grant) {
    (*grant)();
  }
  // A second reward event for the same press then matches no tag and pays nothing. A tag set by
  // the grant itself would be wiped here too.
  adReward.clear();
}

void AdSlots::toVideo() {
  // Set before the show because the reward event carries no tag of its own here; the handler goes
  // by adReward alone.
  adReward = kFreeGemReward;
  showRewardedIfLoaded();
}

// The button is hidden before the ad is checked, so it goes away even when no ad is loaded. An
// empty callback is allowed.
void AdSlots::chestAdButtonPressed(const std::function<void()>& deactivateChestAdButton) {
  if (deactivateChestAdButton) {
    deactivateChestAdButton();
  }
  adReward = kChestIncomeReward;
  showRewardedIfLoaded();
}

void AdSlots::offlineIncomeAdButtonPressed(const std::function<void()>& deactivateOfflineIncomeAdPanel) {
  if (deactivateOfflineIncomeAdPanel) {
    deactivateOfflineIncomeAdPanel();
  }
  adReward = kOfflineIncomeReward;
  showRewardedIfLoaded();
}

// Declining the offer leaves adReward and the loaded ad untouched, so the ad can serve a later
// offer.
void AdSlots::offlineIncomeAdButtonClose(const std::function<void()>& deactivateOfflineIncomeAdPanel) {
  if (deactivateOfflineIncomeAdPanel) {
    deactivateOfflineIncomeAdPanel();
  }
}

// True means show() was called; the opening itself is reported later, through HandleOnAdOpened().
bool AdSlots::showInterstitial() {
  if (!interstitialLoaded()) {
    return false;
  }
  interstitial->show();
  return true;
}

void AdSlots::showRewardedIfLoaded() {
  // An ad that loads later is not shown for this press. The tag stays until another press replaces
  // it or a reward event uses it.
  if (rewardedLoaded()) {
    rewarded->show();
  }
}

}  // namespace game
