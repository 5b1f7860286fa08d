#pragma once
// The world's objects, drawn through the scene's camera far to near before the UI: boxes (floors,
// walls, candy pieces, chests, with their light), balls and pumpkins, then the labels on them.
// A chest waiting for its tap shakes now and then.

#include <SDL.h>

#include "engine/game_object.h"
#include "engine/scene.h"
#include "frontend/paint_basics.h"
#include "frontend/paint_target.h"
#include "frontend/text_cache.h"

namespace frontend {

struct Wobble {
  const engine::GameObject* object = nullptr;  // the world object shaking, with what is under it
  SDL_FPoint pivot{};                          // output pixels: the middle of its bottom
  float angle = 0;
};
// The shake of the world object a tap is asked for (a chest), at `seconds` on the frame's clock.
Wobble chestWobble(const engine::Scene& scene, double seconds, const FrameGeometry& frame);

// Draws the scene's world objects (those without a RectTransform) and the labels on them. True
// when bodies move in it (a candy game): what the UI draws over it then needs plates of its own.
bool drawWorld(const engine::Scene& scene, const FrameGeometry& frame, const Wobble& wobble,
               PaintTarget& target, TextCache& text);

}  // namespace frontend
