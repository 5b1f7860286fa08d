#pragma once
// One whole frame as the player sees it: the current scene, then the house ad on top while one is
// on screen. The window and the software screenshots both draw through this.

#include <SDL.h>

#include <optional>

#include "engine/scene.h"
#include "frontend/draw_primitives.h"
#include "frontend/scene_painter.h"
#include "frontend/text_cache.h"
#include "platform/ads/shown_ad.h"

namespace frontend {

struct FrameView {
  SceneView scene;
  std::optional<platform::ads::ShownAd> ad;
};

class FramePainter {
 public:
  // Needs SDL_ttf started; the renderer must outlive the painter.
  // `softwareTarget`: the surface a software renderer draws into, if it is one.
  explicit FramePainter(SDL_Renderer* renderer, SDL_Surface* softwareTarget = nullptr);

  void draw(const engine::Scene& scene, const FrameView& view);
  TextCache& text() { return text_; }
  ScenePainter& scene() { return scene_; }

 private:
  SDL_Renderer* renderer_;
  TextCache text_;
  ScenePainter scene_;
  Primitives draw_;
};

}  // namespace frontend
