#pragma once
// Why a load or a show did not happen. Carried by the failed-to-load and failed-to-show events.

#include <string>

namespace platform::ads {

enum class AdErrorCode {
  NotInitialized,  // load before initialize(appId), or with an empty application id
  InvalidUnit,     // the ad was created for an empty unit id
  NoFill,          // the network had no ad to serve this time
  NotLoaded,       // show() on an ad that has not finished loading
  AlreadyShowing,  // show() while another ad covers the screen
  Stopped,         // the network is shutting down
};

struct AdError {
  AdErrorCode code = AdErrorCode::NoFill;
  std::string message;  // one line for logs, never shown to the player
};

}  // namespace platform::ads
