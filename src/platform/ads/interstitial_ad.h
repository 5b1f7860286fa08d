#pragma once
// A full-screen ad shown between moments of play. One object per load: the game creates it for a
// unit id, subscribes to its events, loads it, shows it once it is loaded and destroys it when it
// wants a fresh one.
//
// Events are raised on the ad network's own thread, never inside the call that caused them, and
// the events of one ad arrive in their natural order (opening before closed).

#include <functional>
#include <string>

#include "platform/ads/ad_error.h"
#include "platform/ads/ad_request.h"
#include "platform/ads/event_list.h"

namespace platform::ads {

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  InterstitialAd(const InterstitialAd&) = delete;
  InterstitialAd& operator=(const InterstitialAd&) = delete;

  // Starts loading; loaded or failed-to-load follows. Ignored while a load is pending, while the ad
  // is on screen and after destroy().
  virtual void load(const AdRequest& request) = 0;
  virtual bool isLoaded() const = 0;
  // Puts a loaded ad on screen (opening follows). Ignored when it is not loaded or the screen is
  // taken: interstitials have no failed-to-show event.
  virtual void show() = 0;
  // Releases the ad: a pending load is abandoned without an event. An ad already on screen stays
  // until the player closes it, so the player's screen never vanishes under their finger.
  virtual void destroy() = 0;

  const std::string& unitId() const { return unitId_; }

  void onLoaded(std::function<void()> handler) { loaded_.subscribe(std::move(handler)); }
  void onFailedToLoad(std::function<void(const AdError&)> handler) {
    failedToLoad_.subscribe(std::move(handler));
  }
  void onOpening(std::function<void()> handler) { opening_.subscribe(std::move(handler)); }
  void onClosed(std::function<void()> handler) { closed_.subscribe(std::move(handler)); }
  void onLeavingApplication(std::function<void()> handler) {
    leavingApplication_.subscribe(std::move(handler));
  }

 protected:
  explicit InterstitialAd(std::string unitId);

  // For implementations, called on the network's thread.
  void raiseLoaded() const { loaded_.raise(); }
  void raiseFailedToLoad(const AdError& error) const { failedToLoad_.raise(error); }
  void raiseOpening() const { opening_.raise(); }
  void raiseClosed() const { closed_.raise(); }
  void raiseLeavingApplication() const { leavingApplication_.raise(); }

 private:
  std::string unitId_;
  EventList<> loaded_;
  EventList<const AdError&> failedToLoad_;
  EventList<> opening_;
  EventList<> closed_;
  EventList<> leavingApplication_;
};

}  // namespace platform::ads
