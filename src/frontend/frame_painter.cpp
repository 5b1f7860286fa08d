#include "frontend/frame_painter.h"

#include "frontend/house_ad_overlay.h"
#include "frontend/portrait_fit.h"

namespace frontend {

FramePainter::FramePainter(SDL_Renderer* renderer, SDL_Surface* softwareTarget)
    : renderer_(renderer), text_(renderer), scene_(renderer, text_, softwareTarget), draw_(renderer) {}

void FramePainter::draw(const engine::Scene& scene, const FrameView& view) {
  scene_.draw(scene, view.scene);
  if (view.ad) {
    // Over the game's own screen, as on a phone; the bands around it stay the scene's.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const PortraitArea a = gameArea(w, h, view.scene.insets);
    const SDL_Rect viewport{a.x, a.y, a.w, a.h};
    SDL_RenderSetViewport(renderer_, &viewport);
    drawHouseAd(draw_, text_, *view.ad, static_cast<float>(a.w), static_cast<float>(a.h), view.scene.seconds);
    draw_.flush();
    SDL_RenderSetViewport(renderer_, nullptr);
  }
  text_.endFrame();
}

}  // namespace frontend
