/*
 * Paints a delivery vehicle from simple shapes, and the pulsing tag on one that can be sent out.
 * Sizes are fractions of the rectangle passed in, with y growing downwards, so the art scales with
 * its row. Shapes are painted back to front, so their order decides what covers what. Nothing is
 * kept between calls: the variant picks the model and hue, and the clock drives the pulse.
 */
#include "frontend/vehicle_art.h"

#include <algorithm>
#include <cmath>

#include "frontend/paint_basics.h"
#include "frontend/palette.h"
#include "frontend/shading.h"

namespace frontend {

using engine::Color;

void drawVehicle(Primitives& pen, SDL_FRect r, Color color, int variant) {
  // The hue moves 0.08 per variant from 0.95 and wraps at 1: variant 0 gives 0.95, variant 1 gives
  // 0.03.
  const Color body = colourOr(
      color, Color::fromHSV(std::fmod(0.08f * static_cast<float>(variant) + 0.95f, 1.0f), 0.6f, 1.0f));
  const float wheel = std::min(r.h * 0.2f, r.w * 0.12f);
  // The height of the axles, one wheel radius above the bottom edge, so that the tyres end exactly
  // on it.
  const float ground = r.y + r.h - wheel;
  // The second modulo keeps negative variants in 0 to 2: -1 gives 2.
  const int model = ((variant % 3) + 3) % 3;
  const float cargoW = model == 1 ? r.w * 0.66f : r.w * 0.58f;
  const float cargoH = model == 2 ? r.h * 0.5f : r.h * 0.62f;
  const SDL_FRect cargo{r.x + r.w * 0.04f, ground - cargoH, cargoW, cargoH};
  const SDL_FRect cabin{cargo.x + cargo.w + r.w * 0.02f, ground - cargoH * 0.72f, r.w * 0.32f,
                        cargoH * 0.72f};
  groundShadow(pen, {r.x + r.w / 2, ground + wheel * 0.9f}, r.w * 0.48f, wheel * 0.3f);
  pen.roundedRect(cargo, r.h * 0.08f, mixed(body, Color::white(), 0.15f), scaled(body, 0.82f));
  if (model == 2) {
    // The candy cart: a striped awning over the counter.
    const SDL_FRect awning{cargo.x - r.w * 0.02f, cargo.y - r.h * 0.16f, cargo.w + r.w * 0.04f, r.h * 0.16f};
    for (int i = 0; i < 6; ++i) {
      // The extra half pixel makes neighbouring stripes overlap, so no gap shows between them.
      pen.fillRect({awning.x + awning.w * static_cast<float>(i) / 6, awning.y, awning.w / 6 + 0.5f, awning.h},
                   i % 2 == 0 ? Color::white() : palette::kCandyPink);
    }
  } else {
    pen.roundedRect({cargo.x + cargo.w * 0.1f, cargo.y + cargo.h * 0.28f, cargo.w * 0.8f, cargo.h * 0.3f},
                    cargo.h * 0.15f, withAlpha(Color::white(), 0.85f), withAlpha(Color::white(), 0.7f));
    pen.circle({cargo.x + cargo.w * 0.5f, cargo.y + cargo.h * 0.43f}, cargo.h * 0.1f, palette::kCandyPink);
  }
  pen.roundedRect(cabin, r.h * 0.1f, scaled(body, 0.95f), scaled(body, 0.75f));
  pen.roundedRect({cabin.x + cabin.w * 0.2f, cabin.y + cabin.h * 0.14f, cabin.w * 0.62f, cabin.h * 0.36f},
                  cabin.h * 0.08f, palette::kGlass, scaled(palette::kGlass, 0.8f));
  for (float x : {cargo.x + cargo.w * 0.24f, cabin.x + cabin.w * 0.5f}) {
    pen.circle({x, ground}, wheel, palette::kTyre);
    pen.circle({x, ground}, wheel * 0.45f, Color(0.8f, 0.8f, 0.85f));
  }
}

void drawSellTag(Primitives& pen, TextCache& text, SDL_FRect r, const engine::Button& sell,
                 const engine::Animator& animator, double seconds) {
  if (!sell.pressable() || animator.isPlaying()) {
    return;
  }
  const float pulse = 1.0f + 0.04f * std::sin(static_cast<float>(seconds) * 5.0f);
  const float w = r.w * 0.36f * pulse, h = r.h * 0.26f * pulse;
  const SDL_FRect tag{r.x + r.w * 0.33f - w / 2, r.y + r.h * 0.5f - h / 2, w, h};
  pen.roundedRect(tag, h / 2, mixed(palette::kGain, Color::white(), 0.15f), scaled(palette::kGain, 0.85f));
  // The tag's shape must be out before the text is drawn, or it could cover the word.
  pen.flush();
  text.draw("Sell", h * 0.62f, true, Color::white(), inset(tag, h * 0.1f), engine::TextAlign::Center);
}

}  // namespace frontend
