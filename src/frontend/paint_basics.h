#pragma once
// The small rules every part of the painter shares: where the game's screen sits in the output
// (`FrameGeometry`), rectangle and point arithmetic in output pixels, and what a white material
// means. Header only; each is written here once.

#include <SDL.h>

#include <algorithm>
#include <optional>

#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/rect_transform.h"

namespace frontend {

// The game's screen in the output of one frame, and the two mappings onto it.
struct FrameGeometry {
  float ox = 0, oy = 0;      // the portrait area's top-left corner in output pixels
  float outW = 0, outH = 0;  // the portrait area's size in output pixels
  float k = 1;               // output pixels per canvas unit
  float worldScale = 1;      // output pixels per engine screen pixel
  float screenH = 0;         // engine screen height in pixels

  // Engine screen pixel (origin bottom-left) to output pixel (origin top-left).
  SDL_FPoint toOutput(engine::Vec3 screen) const {
    return {ox + screen.x * worldScale, oy + (screenH - screen.y) * worldScale};
  }
  // Canvas units (origin bottom-left) to output pixels.
  SDL_FRect toOutput(const engine::Rect& canvas) const {
    return {ox + canvas.x * k, oy + outH - (canvas.y + canvas.height) * k, canvas.width * k,
            canvas.height * k};
  }
  SDL_FRect area() const { return {ox, oy, outW, outH}; }
  // The part of the game's screen a viewport (canvas units; none: the whole screen) leaves;
  // nothing when the two do not meet.
  std::optional<SDL_FRect> viewArea(const std::optional<engine::Rect>& clip) const {
    SDL_FRect visible = area();
    if (clip) {
      const SDL_FRect c = toOutput(*clip);
      if (!SDL_IntersectFRect(&visible, &c, &visible)) {
        return std::nullopt;
      }
    }
    return visible;
  }
};

// White is what a material says when it asks for nothing in particular: the painter then gives
// that part its own colour (a chest's wood, a coin's gold, a hint's pink).
inline bool isWhite(engine::Color c) {
  return c.r >= 0.999f && c.g >= 0.999f && c.b >= 0.999f;
}
inline engine::Color colourOr(engine::Color material, engine::Color own) {
  return isWhite(material) ? own : material;
}

inline SDL_FPoint lerp(SDL_FPoint a, SDL_FPoint b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// r shrunk by d on every side (grown, for a negative d).
inline SDL_FRect inset(SDL_FRect r, float d) {
  return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d};
}

// The largest square centred in r.
inline SDL_FRect squareIn(SDL_FRect r) {
  const float s = std::min(r.w, r.h);
  return {r.x + (r.w - s) * 0.5f, r.y + (r.h - s) * 0.5f, s, s};
}

inline SDL_FPoint middleOf(const SDL_FRect& r) {
  return {r.x + r.w / 2, r.y + r.h / 2};
}

inline bool containsPoint(const SDL_FRect& r, SDL_FPoint p) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// Overlap of more than a couple of pixels each way (anti-aliased edges touch).
inline bool overlaps(const SDL_FRect& a, const SDL_FRect& b) {
  SDL_FRect both{};
  return SDL_IntersectFRect(&a, &b, &both) && both.w > 2 && both.h > 2;
}

// Whether `inner` is `outer` or lies under it in the tree.
inline bool isWithin(const engine::GameObject* inner, const engine::GameObject* outer) {
  for (const engine::GameObject* o = inner; o != nullptr; o = o->parent()) {
    if (o == outer) {
      return true;
    }
  }
  return false;
}

}  // namespace frontend
