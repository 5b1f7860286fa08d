#pragma once
// The small marks drawn in a square: the currency and energy icons by name, the padlock, the
// waiting spinner and the tick of a tick box. Each is drawn from primitives in the largest square
// of its rectangle, so one shape serves every size.

#include <SDL.h>

#include <string>

#include "engine/math_types.h"
#include "frontend/draw_primitives.h"

namespace frontend {

// "coin", "gem", "candy", "energy", "lock", "star", "close"; any other name is a round badge. A
// white `color` gives the icon its own colour.
void drawIcon(Primitives& pen, const std::string& icon, SDL_FRect r, engine::Color color);
void drawLock(Primitives& pen, SDL_FRect r);
void drawTick(Primitives& pen, SDL_FRect r, engine::Color color);

// The spinner's dots; its lead dot goes once round a second.
inline constexpr int kSpinnerDots = 12;
int spinnerLead(double seconds);
void drawSpinner(Primitives& pen, SDL_FRect r, engine::Color color, int lead);

}  // namespace frontend
