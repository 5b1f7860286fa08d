#pragma once
// Where the painter's parts draw: straight onto the frame, or through the look cache, which keeps
// a picture of a look that repeats and copies it from then on. A part hands `drawLook` the key of
// what it draws and a paint step; the step gets the pen to draw with (the frame's, or the
// picture's while one is made), so one piece of code paints a look both ways.

#include <SDL.h>

#include <functional>

#include "engine/game_object.h"
#include "frontend/draw_primitives.h"
#include "frontend/layout_report.h"
#include "frontend/look_cache.h"
#include "frontend/paint_basics.h"

namespace frontend {

class PaintTarget {
 public:
  // `softwareTarget`: the surface, when `renderer` is a software renderer drawing into one (the
  // look cache then blits onto it directly).
  PaintTarget(SDL_Renderer* renderer, SDL_Surface* softwareTarget);

  // The frame's own pen. Shapes queue in it; anything drawn by other means flushes it first.
  Primitives& screen() { return screen_; }
  SDL_Renderer* renderer() const { return screen_.renderer(); }

  // The frame being drawn: its scale and area decide what is worth keeping.
  void setFrame(const FrameGeometry& frame) { frame_ = frame; }
  // While set, a look copied from a picture of another size than its place is reported, named
  // after the object being drawn.
  void setReport(LayoutReport* report) { report_ = report; }
  void setDrawing(const engine::GameObject* object) { drawing_ = object; }

  // Off, every look is painted straight onto the frame each time.
  void setCaching(bool on) { caching_ = on; }
  const LookCache& looks() const { return looks_; }
  void setFillBudget(FillBudget* budget) { looks_.setFillBudget(budget); }

  // Draws the look `paint` makes in the rectangle r (snapped to whole pixels) plus `margin`
  // pixels around it for shadows and tails, through the look cache when it is worth keeping.
  // `key` must hold everything the picture depends on besides its size, which is added here.
  void drawLook(LookKey& key, SDL_FRect r, int margin,
                const std::function<void(Primitives& pen, SDL_FRect box)>& paint);

 private:
  Primitives screen_;
  LookCache looks_;
  bool caching_ = true;
  FrameGeometry frame_;
  LayoutReport* report_ = nullptr;
  const engine::GameObject* drawing_ = nullptr;
};

}  // namespace frontend
