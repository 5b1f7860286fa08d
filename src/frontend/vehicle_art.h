#pragma once
// The delivery vehicles of the level rows: three models that alternate over the levels, facing
// right with their wheels on the rectangle's bottom edge, and the "Sell" tag of one parked.

#include <SDL.h>

#include "engine/animator.h"
#include "engine/button.h"
#include "engine/math_types.h"
#include "frontend/draw_primitives.h"
#include "frontend/text_cache.h"

namespace frontend {

// A white `color` gives each level's vehicle a hue of its own.
void drawVehicle(Primitives& pen, SDL_FRect r, engine::Color color, int variant);

// Its trip is the scene's to show (a bar in its row); this draws only the parked vehicle's offer:
// a "Sell" tag that breathes on its side while a tap would send it out. `pen` is the frame's.
void drawSellTag(Primitives& pen, TextCache& text, SDL_FRect r, const engine::Button& sell,
                 const engine::Animator& animator, double seconds);

// The air above a vehicle's roof in its rectangle r: free for what stands over it.
inline float vehicleAir(SDL_FRect r) {
  return r.h * 0.14f;
}

}  // namespace frontend
