#pragma once
// The house ad drawn over everything while it is on screen: a full-screen promo card with a close
// button; the rewarded video also shows its countdown. The same layout answers where a tap lands.

#include <SDL.h>

#include <string>

#include "frontend/draw_primitives.h"
#include "frontend/text_cache.h"
#include "platform/ads/shown_ad.h"

namespace frontend {

struct HouseAdLayout {
  SDL_FRect card;
  SDL_FRect close;   // the round close button, top right of the card
  SDL_FRect action;  // the call to action (interstitial) or the countdown plate (rewarded)
};

// For an output of w x h pixels.
HouseAdLayout houseAdLayout(float w, float h);

// What the plate at the bottom says: the promo's action, or the rewarded countdown.
std::string houseAdActionText(const platform::ads::ShownAd& ad);

enum class HouseAdTap { Outside, Close, Action };
HouseAdTap hitHouseAd(const HouseAdLayout& layout, SDL_FPoint p);

void drawHouseAd(Primitives& draw, TextCache& text, const platform::ads::ShownAd& ad, float w, float h,
                 double seconds);

}  // namespace frontend
