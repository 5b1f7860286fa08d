#pragma once
// An ad network for simulated players: loads fill by a seeded draw against a fill rate, a shown
// interstitial is closed by the player at once, and a shown rewarded video is watched to the end
// (opening, reward, closed). Nothing is timed: every event an ad call causes is held until
// deliver(), which the simulation calls on its own thread before each frame, so a run depends on
// its seed alone, never on how fast the machine is.
//
// Threads: none of its own. Everything, deliver() included, runs on the simulation's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/ads/ad_network.h"

namespace balance {

class SimulatedAdNetwork final : public platform::ads::AdNetwork {
 public:
  SimulatedAdNetwork(double fillRate, std::uint64_t seed);
  ~SimulatedAdNetwork() override;

  void initialize(const std::string& appId) override;
  std::shared_ptr<platform::ads::InterstitialAd> createInterstitial(const std::string& unitId) override;
  std::shared_ptr<platform::ads::RewardedAd> createRewarded(const std::string& unitId) override;

  // Raises every event caused since the last call, oldest first (events they cause wait for the
  // next call).
  void deliver();

  // What came on screen, oldest first, since the last call (the replay script closes or
  // finishes each one the same way).
  enum class Shown { Interstitial, Rewarded };
  std::vector<Shown> takeShown();

  // Used by the ads; not for the game.
  void post(std::function<void()> event) { events_.push_back(std::move(event)); }
  bool fills();
  bool screenTaken() const { return screenTaken_; }
  void setScreenTaken(bool taken) { screenTaken_ = taken; }
  void noteShown(Shown what) { shown_.push_back(what); }

 private:
  double fillRate_;
  std::mt19937_64 random_;
  std::vector<std::function<void()>> events_;
  std::vector<Shown> shown_;
  bool screenTaken_ = false;
};

}  // namespace balance
