#include "frontend/frame_painter.h"

#include "frontend/house_ad_overlay.h"
#include "frontend/palette.h"
#include "frontend/portrait_fit.h"

namespace frontend {

FramePainter::FramePainter(SDL_Renderer* renderer, SDL_Surface* softwareTarget)
    : renderer_(renderer), text_(renderer), scene_(renderer, text_, softwareTarget), draw_(renderer) {
  text_.setFillBudget(&budget_);
  scene_.setFillBudget(&budget_);
}

FramePainter::~FramePainter() {
  if (prefillTarget_ != nullptr) {
    SDL_DestroyTexture(prefillTarget_);
  }
}

bool FramePainter::prefill(const engine::Scene& scene, const FrameView& view, double millis) {
  // Drawn into a texture of the output's size, where the renderer can draw into one (a page's
  // canvas then stays as it is, so the browser has nothing new to show), and into a viewport of
  // one pixel: the layout is the output's, the drawing next to nothing.
  if (prefillTarget_ == nullptr && SDL_RenderTargetSupported(renderer_)) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    prefillTarget_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, w, h);
  }
  if (prefillTarget_ != nullptr) {
    SDL_SetRenderTarget(renderer_, prefillTarget_);
  }
  const SDL_Rect pixel{0, 0, 1, 1};
  SDL_RenderSetViewport(renderer_, &pixel);
  budget_.startFrame(millis);
  draw(scene, view);
  const bool whole = !budget_.skipped();
  budget_.startFrame(0);  // draw() is unlimited again
  // The renderer runs what it queued (its shaders compiled on first use among it) now, in the
  // pixel, rather than with the next frame.
  SDL_RenderFlush(renderer_);
  SDL_RenderSetViewport(renderer_, nullptr);
  if (prefillTarget_ != nullptr) {
    SDL_SetRenderTarget(renderer_, nullptr);
    if (whole) {
      SDL_DestroyTexture(prefillTarget_);
      prefillTarget_ = nullptr;
    }
  }
  return whole;
}

void FramePainter::draw(const engine::Scene& scene, const FrameView& view) {
  scene_.draw(scene, view.scene);
  if (view.ad) {
    // Over the game's own screen, as on a phone.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const PortraitArea a = gameArea(w, h, view.scene.insets);
    // The bands around the screen (insets, bars) are dimmed with it: the ad covers the phone.
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    const SDL_FRect area{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.w),
                         static_cast<float>(a.h)};
    for (const SDL_FRect band :
         {SDL_FRect{0, 0, fw, area.y}, SDL_FRect{0, area.y + area.h, fw, fh - area.y - area.h},
          SDL_FRect{0, area.y, area.x, area.h},
          SDL_FRect{area.x + area.w, area.y, fw - area.x - area.w, area.h}}) {
      if (band.w > 0 && band.h > 0) {
        draw_.fillRect(band, palette::kAdScrim);
      }
    }
    draw_.flush();
    const SDL_Rect viewport{a.x, a.y, a.w, a.h};
    SDL_RenderSetViewport(renderer_, &viewport);
    drawHouseAd(draw_, text_, *view.ad, static_cast<float>(a.w), static_cast<float>(a.h), view.scene.seconds);
    draw_.flush();
    SDL_RenderSetViewport(renderer_, nullptr);
  }
  text_.endFrame();
}

}  // namespace frontend
