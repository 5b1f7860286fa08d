/*
 * Draws the short-lived effects of a changed amount from the ages it is handed, keeping nothing
 * between calls. An age runs from 0 to 1 and sets place and opacity, and at 1 the effect has faded
 * out. Both functions flush the pen's shapes before drawing text, so the lettering comes after
 * them.
 */
#include "frontend/amount_effects.h"

#include <algorithm>
#include <cmath>

#include "frontend/icons.h"
#include "frontend/palette.h"
#include "frontend/shading.h"

namespace frontend {

using engine::Color;

void drawGain(Primitives& pen, TextCache& text, const FrameGeometry& frame, const AmountWatch::Shown& amount,
              const TextDrawn& drawn, float pixelSize, LayoutReport* report,
              const engine::GameObject* owner) {
  const SDL_FRect a = drawn.area;
  const SDL_FPoint mid = middleOf(a);
  if (amount.burstAge >= 0) {
    // Sparks flying out from the amount as it appears.
    const float t = amount.burstAge;
    for (int i = 0; i < 12; ++i) {
      const float angle = 2 * kPi * static_cast<float>(i) / 12 + 0.3f;
      // Even sparks travel from 0.42 to 1.4 times the text's longer side, odd ones from 0.33 to
      // 1.1, which gives two staggered rings.
      const float reach = (0.6f + 1.4f * t) * std::max(a.w, a.h) * (i % 2 == 0 ? 0.7f : 0.55f);
      pen.circle({mid.x + std::cos(angle) * reach, mid.y + std::sin(angle) * reach * 0.7f},
                 std::max(1.5f, pixelSize * 0.12f * (1 - t)), withAlpha(palette::kGold, 1 - t));
    }
    pen.flush();
  }
  if (amount.gainAge >= 0) {
    // "+N" rising from the amount and fading.
    const float t = amount.gainAge;
    const float size = std::max(8.0f, pixelSize * 0.8f);
    const float rise = size * (0.6f + 1.4f * t);
    SDL_FRect pop{a.x - size * 2, a.y - rise - size * 0.3f, a.w + size * 4, size * 1.3f};
    // Tested against the highest point of the whole flight (rise 2 x size, plus 0.3), not today's
    // position, so the label never changes sides midway: at size 40 it needs 92 pixels above.
    if (a.y - size * 2.3f < frame.oy) {
      // No room above (an amount at the screen's top edge): it sinks below the amount instead.
      pop.y = a.y + a.h + rise - size;
    }
    const TextDrawn shown = text.draw(amount.gain, size, true, withAlpha(palette::kGain, 1 - t * t), pop,
                                      engine::TextAlign::Center);
    // Checks the area really drawn, and only against the top and bottom edges.
    if (report != nullptr && shown.area.w > 0 &&
        (shown.area.y < frame.oy || shown.area.y + shown.area.h > frame.oy + frame.outH)) {
      report->problems.push_back("the \"" + amount.gain + "\" of " + nameOf(owner) +
                                 " is cut by the screen's edge");
    }
  }
}

void drawToast(Primitives& pen, TextCache& text, const FrameGeometry& frame, const Toast& toast) {
  const float t = toast.age;
  // Needs an age of 0..1, as -1 is not filtered here. Ages 0.05 and 0.9 both give 0.5.
  const float fade = t < 0.1f ? t / 0.1f : t > 0.8f ? (1 - t) / 0.2f : 1.0f;
  const float w = 520 * frame.k, h = 150 * frame.k;
  const SDL_FRect card{frame.ox + (frame.outW - w) / 2,
                       frame.oy + frame.outH * 0.385f - h / 2 - (1 - fade) * 20 * frame.k, w, h};
  dropShadow(pen, card, 8 * frame.k, h / 2, withAlpha(palette::kShadow, palette::kShadow.a * fade));
  pen.roundedRect(card, h / 2, withAlpha(Color(1, 0.98f, 0.92f), 0.96f * fade),
                  withAlpha(Color(0.98f, 0.92f, 0.85f), 0.96f * fade));
  pen.roundedFrame(card, h / 2, std::max(2.0f, 5 * frame.k), withAlpha(palette::kGain, fade));
  const float s = h * 0.55f;
  SDL_FRect label{card.x + h * 0.4f, card.y, card.w - h * 0.8f, card.h};
  if (!toast.icon.empty()) {
    drawIcon(pen, toast.icon, {card.x + h * 0.35f, card.y + (h - s) / 2, s, s}, Color::white());
    // The left edge moves and the width shrinks equally, so the right edge stays and the text
    // centres beside the icon.
    label.x += s * 0.8f;
    label.w -= s * 0.8f;
  }
  pen.flush();
  text.draw(toast.gain, h * 0.45f, true, withAlpha(palette::kGain, fade), label, engine::TextAlign::Center);
}

}  // namespace frontend
