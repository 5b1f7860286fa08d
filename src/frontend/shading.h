#pragma once
// Shading rules more than one look follows: the soft shadow on the ground under a round thing,
// the flat shadow a plate casts below itself, and how a panel is shaded from top to bottom (the
// screen's backdrop around the game's screen is its panel's colour at mid height).

#include <SDL.h>

#include "frontend/draw_primitives.h"
#include "frontend/palette.h"

namespace frontend {

// Dark in the middle, clear at the rim.
inline void groundShadow(Primitives& pen, SDL_FPoint middle, float rx, float ry) {
  pen.ellipse(middle, rx, ry, 0, palette::kShadow, withAlpha(palette::kShadow, 0));
}

// r's rounded shape, `drop` pixels lower, in one colour.
inline void dropShadow(Primitives& pen, SDL_FRect r, float drop, float corner, Color c) {
  pen.roundedRect({r.x, r.y + drop, r.w, r.h}, corner, c);
}

struct Shade {
  Color top, bottom;
};
inline Shade panelShade(Color c) {
  return {scaled(c, 1.06f), scaled(c, 0.9f)};
}

}  // namespace frontend
