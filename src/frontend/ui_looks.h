#pragma once
// The look of a UI box, by its Renderer's shape kind: panels, cards, button faces in their four
// looks, labels, bars, covers, hint bubbles, spinners, ticks, icons and vehicles; and a slider's
// bar. Each look is painted through the look cache (`PaintTarget::drawLook`), keyed by all it
// depends on.

#include <SDL.h>

#include <algorithm>
#include <optional>
#include <string>

#include "engine/button.h"
#include "engine/renderer.h"
#include "engine/slider.h"
#include "frontend/callouts.h"
#include "frontend/draw_primitives.h"
#include "frontend/paint_target.h"

namespace frontend {

// The four looks of a button.
enum class ButtonLook { Pressable, Pressed, Disabled, Locked };
// Locked wins over disabled: a locked level's controls read as locked even while disabled. A
// button wanting what it spends (PLAY with no energy) looks disabled, though it can be pressed.
ButtonLook buttonLook(const engine::Button& button, bool pointerDownOnIt);

// What a slider that counts whole units says on its bar ("7 / 10"); "" for one that counts none.
std::string unitsCaption(const engine::Slider& slider);

// How far a button face stands above its shadow, in output pixels (`k`: per canvas unit).
inline float buttonDepth(float k) {
  return std::max(2.0f, 8 * k);
}

// The look of a box with `renderer` in r. `button`: the box's own button, if it has one, whose
// look follows `pressed`; `seconds` turns a spinner; `tail` is a hint bubble's.
void drawUiLook(PaintTarget& target, const engine::Renderer& renderer, SDL_FRect r,
                const engine::Button* button, bool pressed, double seconds, const Tail& tail, float k);

// The way out of a lock (r), once it can be paid: a gold glow that breathes around it. `pen` is
// the frame's.
void drawPayableGlow(Primitives& pen, SDL_FRect r, double seconds, float k);

// A slider's bar, filled to its value.
void drawSlider(PaintTarget& target, SDL_FRect r, const engine::Slider& slider);

}  // namespace frontend
