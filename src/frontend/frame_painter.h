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
  ~FramePainter();
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  void draw(const engine::Scene& scene, const FrameView& view);
  // Fills the text and look caches with what draw() would need for this frame, for no longer than
  // `millis` (the first fill always runs), showing nothing of it: drawn into a texture of the
  // output's size where the renderer has them (else onto the output, under whatever covers it,
  // the scene's clear and one pixel), into a viewport of one pixel, nothing presented. True once
  // nothing was left for another call; draw() then only copies. A start calls it in short tasks
  // of its own so that its first frame does not hold up the page.
  bool prefill(const engine::Scene& scene, const FrameView& view, double millis);
  TextCache& text() { return text_; }
  ScenePainter& scene() { return scene_; }

 private:
  SDL_Renderer* renderer_;
  TextCache text_;
  ScenePainter scene_;
  Primitives draw_;
  FillBudget budget_;
  SDL_Texture* prefillTarget_ = nullptr;  // what prefill() draws into, until it is done
};

}  // namespace frontend
