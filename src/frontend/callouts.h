#pragma once
// Hint bubbles. A bubble whose own button names a control ("Tap Upgrade") points at the nearest
// pressable control of that name: a tail leaves the side facing it, stopping short of any other
// control on its way, and the control is ringed in the bubble's colour.

#include <SDL.h>

#include <cstddef>
#include <optional>

#include "engine/math_types.h"
#include "frontend/draw_primitives.h"
#include "frontend/layout_report.h"
#include "frontend/ui_boxes.h"

namespace frontend {

// A bubble's tail: which side it leaves (0 bottom, 1 top, 2 left, 3 right; -1 none), where along
// that side (pixels from the side's start) and how far it reaches.
struct Tail {
  int side = -1;
  float along = 0;
  float length = 0;
};

// The control bubble `index` is about, in output pixels; nothing when its button names none that
// shows. With a report, a bubble that covers the control it asks for is reported.
std::optional<SDL_FRect> calloutTarget(const UiBoxes& boxes, std::size_t index, LayoutReport* report);
// The tail of `bubble` (box `index`) towards `target`; `k` is output pixels per canvas unit.
Tail tailTowards(const UiBoxes& boxes, std::size_t index, SDL_FRect bubble, SDL_FRect target, float k);

// The bubble in r with its tail, a border of `outline` (white: the hint's pink) and its shadow.
void drawCallout(Primitives& pen, SDL_FRect r, float corner, engine::Color color, engine::Color outline,
                 const Tail& tail, float k);
// The ring around the control a bubble points at, in the bubble's `secondary` colour.
void drawTargetRing(Primitives& pen, SDL_FRect target, engine::Color secondary, float k);

}  // namespace frontend
