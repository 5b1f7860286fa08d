#pragma once
// The local ad network: it serves our own Candyworks promos instead of reaching an ad exchange, so
// the game's ad slots, rewarded flows and their threading run for real on any machine.
//
// A load finishes after `loadDelay`, filled or not by a seeded draw against `fillRate`. show()
// puts the ad "on screen": the front end draws onScreen() and sends the player's close button to
// closeOnScreen(). A rewarded video counts down `rewardSeconds` of real time fed in by tick() and
// earns its reward when the countdown runs out; closing it earlier earns nothing.
//
// Every event is raised on the network's own worker thread, one at a time, in the order it was
// caused; in a build without threads (platform/threads.h), from tick() on the main thread. inFlight() counts
// loads pending and events not yet delivered, so automation can wait until every event has reached the game's
// handlers.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/ads/ad_network.h"
#include "platform/ads/house_ad_settings.h"
#include "platform/ads/shown_ad.h"

namespace platform::ads {

class HouseAdNetwork final : public AdNetwork {
 public:
  explicit HouseAdNetwork(HouseAdSettings settings = {});
  // Stops the worker: events not yet delivered are dropped, ads still held by the game go quiet.
  ~HouseAdNetwork() override;
  HouseAdNetwork(const HouseAdNetwork&) = delete;
  HouseAdNetwork& operator=(const HouseAdNetwork&) = delete;

  void initialize(const std::string& appId) override;
  std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId) override;
  std::shared_ptr<RewardedAd> createRewarded(const std::string& unitId) override;

  // The ad covering the screen, if any.
  std::optional<ShownAd> onScreen() const;
  // Runs the rewarded countdown by real elapsed seconds; call once per frame.
  void tick(float realSeconds);
  // The player's close button. A rewarded video closed before its countdown ran out pays nothing.
  // False when no ad is on screen.
  bool closeOnScreen();
  // The player tapped the promo's call to action: an interstitial reports leaving the application
  // and closes; the front end then opens the ad's destination. False when no interstitial is on
  // screen.
  bool clickOnScreen();
  // Automation: end the ad on screen. With `reward`, a rewarded video that has not yet paid earns
  // its reward first; without, it closes like closeOnScreen(). False when no ad is on screen.
  bool finishOnScreen(bool reward);

  // Automation: from now on every load fills (true) or none does (false), including loads pending.
  void setFill(bool fill);
  void setFillRate(double fillRate);

  std::size_t inFlight() const;
  // Blocks until inFlight() is 0 or the timeout passes; true when idle.
  bool waitUntilIdle(std::chrono::milliseconds timeout) const;

  class Core;  // shared with the ads it creates; defined in the .cpp

 private:
  std::shared_ptr<Core> core_;
  std::thread worker_;
};

}  // namespace platform::ads
