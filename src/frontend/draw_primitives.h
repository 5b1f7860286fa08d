#pragma once
// Filled shapes on an SDL renderer, in window pixels (origin top-left, y down). Everything is
// built from triangles through SDL_RenderGeometry, which every SDL renderer (the software one
// included) draws with per-vertex colours: that gives the cards their shading and the balls their
// highlight at the cost of one call per shape.

#include <SDL.h>

#include <numbers>
#include <span>
#include <vector>

#include "engine/math_types.h"

namespace frontend {

using engine::Color;

inline constexpr float kPi = std::numbers::pi_v<float>;

// Channel-wise helpers on the engine's float colours (clamped only when converted for SDL).
Color scaled(Color c, float factor);     // darker below 1, lighter above
Color mixed(Color a, Color b, float t);  // a at 0, b at 1
Color withAlpha(Color c, float alpha);
Color greyed(Color c, float amount);  // towards its own grey
SDL_Color toSdl(Color c);

class Primitives {
 public:
  explicit Primitives(SDL_Renderer* renderer);

  SDL_Renderer* renderer() const { return renderer_; }

  void fillRect(SDL_FRect r, Color c);
  // A rounded rectangle shaded from `top` to `bottom`.
  void roundedRect(SDL_FRect r, float radius, Color top, Color bottom);
  void roundedRect(SDL_FRect r, float radius, Color c) { roundedRect(r, radius, c, c); }
  // A rounded outline `width` pixels wide, inside r.
  void roundedFrame(SDL_FRect r, float radius, float width, Color c);
  // An ellipse turned by `angle` radians, shaded from `centre` at the point `highlight` (offset from
  // the middle, in units of the radii) out to `rim` at the edge.
  void ellipse(SDL_FPoint middle, float rx, float ry, float angle, Color centre, Color rim,
               SDL_FPoint highlight = {0, 0});
  void circle(SDL_FPoint middle, float r, Color c) { ellipse(middle, r, r, 0, c, c); }
  void ring(SDL_FPoint middle, float r, float width, Color c);
  // A convex polygon in one colour, or with a colour per corner.
  void polygon(std::span<const SDL_FPoint> points, Color c);
  void polygon(std::span<const SDL_FPoint> points, std::span<const Color> colors);
  void line(SDL_FPoint a, SDL_FPoint b, float width, Color c, bool roundEnds = true);

  // Shapes are batched into as few SDL_RenderGeometry calls as possible; anything drawn by other
  // means (text, textures) must flush first so that it lands on top.
  void flush();

 private:
  // Makes the indices added since `firstIndex` (numbered from 0 for this shape) point at the
  // shape's vertices, which start at `base`.
  void commit(std::size_t firstIndex, int base);
  void vertex(SDL_FPoint p, SDL_Color c);
  // A convex polygon as runs of whole-pixel rows.
  void spans(std::span<const SDL_FPoint> points, Color c);
  // The outline of a rounded rectangle, clockwise from the top-left corner; `segments` per corner
  // (0: as many as the radius needs), so an outer and an inner outline can be paired up.
  void roundedOutline(SDL_FRect r, float radius, std::vector<SDL_FPoint>& out, int segments = 0) const;

  SDL_Renderer* renderer_;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
  std::vector<SDL_FPoint> outline_;
};

}  // namespace frontend
