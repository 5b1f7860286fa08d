#include "frontend/frame_painter.h"

#include "frontend/house_ad_overlay.h"

namespace frontend {

FramePainter::FramePainter(SDL_Renderer* renderer, SDL_Surface* softwareTarget)
    : renderer_(renderer), text_(renderer), scene_(renderer, text_, softwareTarget), draw_(renderer) {}

void FramePainter::draw(const engine::Scene& scene, const FrameView& view) {
  scene_.draw(scene, view.scene);
  if (view.ad) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    drawHouseAd(draw_, text_, *view.ad, static_cast<float>(w), static_cast<float>(h), view.scene.seconds);
  }
  text_.endFrame();
}

}  // namespace frontend
