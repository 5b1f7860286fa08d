#include "frontend/paint_target.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace frontend {

PaintTarget::PaintTarget(SDL_Renderer* renderer, SDL_Surface* softwareTarget)
    : screen_(renderer), looks_(renderer, softwareTarget) {}

void PaintTarget::drawLook(LookKey& key, SDL_FRect r, int margin,
                           const std::function<void(Primitives& pen, SDL_FRect box)>& paint) {
  const float x0 = std::round(r.x), y0 = std::round(r.y);
  const float w = std::round(r.x + r.w) - x0, h = std::round(r.y + r.h) - y0;
  if (w <= 0 || h <= 0) {
    return;
  }
  const float m = static_cast<float>(margin);
  const float pictureW = w + 2 * m, pictureH = h + 2 * m;
  // Screen-sized backgrounds fill faster as plain rectangles than they copy with blending.
  const bool worthKeeping = pictureW * pictureH <= 0.3f * frame_.outW * frame_.outH;
  if (caching_ && worthKeeping) {
    // The picture's size is part of what it looks like: two buttons alike but for their width
    // must never share one.
    key << frame_.k << margin << static_cast<std::int32_t>(w) << static_cast<std::int32_t>(h);
    screen_.flush();  // what is already queued lies beneath the copy
    SDL_Point painted{};
    const bool drawn = looks_.draw(
        key, static_cast<int>(pictureW), static_cast<int>(pictureH), static_cast<int>(x0 - m),
        static_cast<int>(y0 - m),
        [&](Primitives& picture) {
          paint(picture, {m, m, w, h});
        },
        &painted);
    if (drawn && report_ != nullptr &&
        (painted.x != static_cast<int>(pictureW) || painted.y != static_cast<int>(pictureH))) {
      report_->problems.push_back(nameOf(drawing_) + " is drawn from a " + std::to_string(painted.x) + "x" +
                                  std::to_string(painted.y) + " picture in a " +
                                  std::to_string(static_cast<int>(pictureW)) + "x" +
                                  std::to_string(static_cast<int>(pictureH)) + " place");
    }
    if (drawn) {
      return;
    }
  }
  paint(screen_, {x0, y0, w, h});
}

}  // namespace frontend
