#pragma once
// What an amount does as it changes (its change found by `AmountWatch`, feedback.h): sparks as it
// first appears, a "+N" that rises from it and fades, and a toast in the middle of the screen for
// a gain made while it was out of sight.

#include <SDL.h>

#include <string>

#include "engine/game_object.h"
#include "frontend/draw_primitives.h"
#include "frontend/feedback.h"
#include "frontend/layout_report.h"
#include "frontend/paint_basics.h"
#include "frontend/text_cache.h"

namespace frontend {

// The sparks and the "+N" of `amount`, drawn where its text is (`drawn`, at `pixelSize`). `pen`
// is the frame's. With a report, a "+N" cut by the screen's edge is reported under `owner`.
void drawGain(Primitives& pen, TextCache& text, const FrameGeometry& frame, const AmountWatch::Shown& amount,
              const TextDrawn& drawn, float pixelSize, LayoutReport* report, const engine::GameObject* owner);

struct Toast {
  std::string gain;  // "+95"
  std::string icon;  // of the plate the amount is on
  float age = -1;    // 0..1, -1: none this frame
};
// A card where the header meets the list, that neither blocks nor waits: in, held, out.
void drawToast(Primitives& pen, TextCache& text, const FrameGeometry& frame, const Toast& toast);

}  // namespace frontend
