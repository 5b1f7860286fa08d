/*
 * Stands in for the ad network with objects that do nothing by themselves: a load is counted, a
 * show is logged, and readiness is a flag the test sets. FakeAdNetwork makes the ads, keeps a
 * share in each and gives them all one CallLog, so the order of calls across ads and network can
 * be read from a single list. The log is held by reference and must outlive them.
 */
#pragma once
// A scripted ad network for the slot tests: the test raises each event itself, on whatever thread
// it likes, and every call the slots make is written to a shared log.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ads/ad_network.h"

namespace game::testing {

// Both vectors grow under one lock, so index i in each belongs to the same call. entries() and
// threads() lock separately, so compare them only when no call can arrive in between.
class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    threads_.push_back(std::this_thread::get_id());
  }
  // Returns a copy, which stays valid after the lock is released.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    threads_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::vector<std::thread::id> threads_;
};

class FakeInterstitial final : public platform::ads::InterstitialAd {
 public:
  FakeInterstitial(std::string unitId, CallLog& log) : InterstitialAd(std::move(unitId)), log_(log) {}
  // Raises no event: the test sets loaded and calls raiseLoaded() or raiseFailedToLoad() when it
  // wants the answer to arrive.
  void load(const platform::ads::AdRequest&) override { ++loads; }
  bool isLoaded() const override { return loaded; }
  void show() override { log_.add("showInterstitial"); }
  void destroy() override { log_.add("destroyInterstitial"); }

  using InterstitialAd::raiseClosed;
  using InterstitialAd::raiseFailedToLoad;
  using InterstitialAd::raiseLeavingApplication;
  using InterstitialAd::raiseLoaded;
  using InterstitialAd::raiseOpening;

  // No method here changes this, so it stays true after show() until the test clears it.
  bool loaded = false;
  int loads = 0;

 private:
  CallLog& log_;
};

class FakeRewarded final : public platform::ads::RewardedAd {
 public:
  FakeRewarded(std::string unitId, CallLog& log) : RewardedAd(std::move(unitId)), log_(log) {}
  void load(const platform::ads::AdRequest&) override { ++loads; }
  bool isLoaded() const override { return loaded; }
  void show() override { log_.add("showRewarded"); }

  using RewardedAd::raiseClosed;
  using RewardedAd::raiseFailedToLoad;
  using RewardedAd::raiseFailedToShow;
  using RewardedAd::raiseLoaded;
  using RewardedAd::raiseOpening;
  using RewardedAd::raiseUserEarnedReward;

  bool loaded = false;
  int loads = 0;

 private:
  CallLog& log_;
};

class FakeAdNetwork final : public platform::ads::AdNetwork {
 public:
  explicit FakeAdNetwork(CallLog& log) : log_(log) {}

  void initialize(const std::string& id) override {
    appId = id;
    log_.add("initialize");
  }
  std::shared_ptr<platform::ads::InterstitialAd> createInterstitial(const std::string& unitId) override {
    log_.add("createInterstitial");
    // Kept under its concrete type so that tests can reach the raise functions and flags.
    interstitials.push_back(std::make_shared<FakeInterstitial>(unitId, log_));
    return interstitials.back();
  }
  std::shared_ptr<platform::ads::RewardedAd> createRewarded(const std::string& unitId) override {
    log_.add("createRewarded");
    rewardeds.push_back(std::make_shared<FakeRewarded>(unitId, log_));
    return rewardeds.back();
  }

  // The newest ad, so at least one must have been created. Replaced ads stay in the vector, where
  // a test can still raise a late event on them.
  FakeInterstitial& interstitial() { return *interstitials.back(); }
  FakeRewarded& rewarded() { return *rewardeds.back(); }

  std::string appId;
  std::vector<std::shared_ptr<FakeInterstitial>> interstitials;
  std::vector<std::shared_ptr<FakeRewarded>> rewardeds;

 private:
  CallLog& log_;
};

}  // namespace game::testing
