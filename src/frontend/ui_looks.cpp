/*
 * Paints the looks of UI elements: faces, cards, covers, icons and bars. drawUiLook works out the
 * button's state and the spinner's step, describes the picture in a key and hands the target a
 * callback that paints it through paintUiLook, which picks the drawing by shape kind. drawSlider
 * follows the same pattern with its own key, while drawPayableGlow changes all the time and draws
 * straight to the pen. Whatever a callback takes from the element's state has to be in its key
 * too, or a changed element could keep its old picture.
 */
#include "frontend/ui_looks.h"

#include <cmath>

#include "frontend/icons.h"
#include "frontend/look_cache.h"
#include "frontend/palette.h"
#include "frontend/shading.h"
#include "frontend/vehicle_art.h"

namespace frontend {
namespace {

using engine::Color;
using engine::ShapeKind;

void drawButtonFace(Primitives& pen, SDL_FRect r, float corner, Color color, ButtonLook look, float k) {
  const float depth = buttonDepth(k);
  // A shape without a radius gets 30 % of its height, at most 28 units: with k = 1 a face 100 high
  // gets 28 and one 60 high gets 18.
  if (corner <= 0) {
    corner = std::min(r.h * 0.3f, 28 * k);
  }
  switch (look) {
    case ButtonLook::Pressable: {
      // The dark side goes first, shifted down by the depth, so that the face painted over it
      // leaves only the lower rim showing.
      pen.roundedRect({r.x, r.y + depth, r.w, r.h}, corner, scaled(color, 0.55f), scaled(color, 0.5f));
      pen.roundedRect(r, corner, mixed(color, Color::white(), 0.18f), scaled(color, 0.9f));
      // The gloss covers the face from 8 % to 46 % of its height and is drawn in at both ends to
      // stay off the rounded corners.
      const SDL_FRect gloss{r.x + corner * 0.4f, r.y + r.h * 0.08f, r.w - corner * 0.8f, r.h * 0.38f};
      pen.roundedRect(gloss, gloss.h * 0.5f, palette::kGloss, withAlpha(Color::white(), 0.04f));
      break;
    }
    case ButtonLook::Pressed: {
      // The face sinks three quarters of the depth and has no side beneath it, which reads as
      // pushed in.
      const SDL_FRect down{r.x, r.y + depth * 0.75f, r.w, r.h};
      pen.roundedRect(down, corner, scaled(color, 0.72f), scaled(color, 0.82f));
      pen.roundedFrame(down, corner, std::max(1.0f, 3 * k), withAlpha(palette::kInk, 0.25f));
      break;
    }
    case ButtonLook::Disabled: {
      // The face's own alpha is multiplied in, so a disabled button that is fading out keeps
      // fading.
      const Color flat = withAlpha(greyed(color, 0.7f), 0.6f * color.a);
      dropShadow(pen, r, depth * 0.5f, corner, withAlpha(palette::kShadow, 0.12f));
      pen.roundedRect(r, corner, flat, scaled(flat, 0.95f));
      break;
    }
    case ButtonLook::Locked: {
      dropShadow(pen, r, depth * 0.5f, corner, scaled(palette::kLockedFace, 0.6f));
      pen.roundedRect(r, corner, palette::kLockedFace, scaled(palette::kLockedFace, 0.85f));
      // The padlock is bounded by height and width, so a narrow button is not filled by it. On a
      // face 200 by 60 it is 30 wide and starts at 162.5, leaving a quarter of its size, 7.5, to
      // the right edge.
      const float s = std::min(r.h * 0.5f, r.w * 0.3f);
      drawLock(pen, {r.x + r.w - s * 1.25f, r.y + (r.h - s) * 0.5f, s, s});
      break;
    }
  }
}

void drawCard(Primitives& pen, SDL_FRect r, float corner, Color color, Color secondary, float k) {
  // The shadow and frame take the card's alpha as a factor, so they fade together with it instead
  // of staying behind.
  dropShadow(pen, r, 8 * k, corner, withAlpha(palette::kShadow, palette::kShadow.a * color.a));
  pen.roundedRect(r, corner, scaled(color, 1.08f), scaled(color, 0.9f));
  pen.roundedFrame(r, corner, std::max(1.0f, 4 * k), withAlpha(secondary, 0.45f * color.a));
}

// A lock cover over a row; the price and any padlock are the cover's own children, and a padlock
// can also be asked for by its icon.
void drawCover(Primitives& pen, SDL_FRect r, float corner, Color color, const std::string& icon) {
  const Color tint = colourOr(color, palette::kCoverTint);
  pen.roundedRect(r, corner, tint, scaled(tint, 0.85f));
  if (icon == "lock") {
    // The padlock is centred at 12 % of the width: on a cover 400 by 80 it is 36 wide and runs
    // from 30 to 66, around 48.
    const float s = std::min(r.h * 0.45f, r.w * 0.2f);
    drawLock(pen, {r.x + r.w * 0.12f - s * 0.5f, r.y + (r.h - s) * 0.5f, s, s});
  }
}

void paintUiLook(Primitives& pen, const engine::Renderer& renderer, SDL_FRect r, bool hasButton,
                 std::optional<ButtonLook> look, int spinnerLead, const Tail& tail, float k) {
  const engine::Shape& shape = renderer.shape;
  const Color color = renderer.material().color.clamped();
  const float corner = shape.cornerRadius * k;
  const Color secondary = shape.secondary.clamped();
  switch (shape.kind) {
    case ShapeKind::Panel: {
      const Shade shade = panelShade(color);
      pen.roundedRect(r, corner, shade.top, shade.bottom);
      break;
    }
    case ShapeKind::Card:
      drawCard(pen, r, corner, color, secondary, k);
      break;
    case ShapeKind::ButtonFace:
      // A face with no button behind it has no state and is drawn as pressable.
      drawButtonFace(pen, r, corner, color, look.value_or(ButtonLook::Pressable), k);
      break;
    case ShapeKind::Label:
      // A label without a radius becomes a pill, with half its height as the corner.
      pen.roundedRect(r, corner > 0 ? corner : r.h * 0.5f, scaled(color, 1.04f), scaled(color, 0.94f));
      break;
    case ShapeKind::Bar:
      pen.roundedRect(r, r.h * 0.5f, scaled(color, 0.85f), color);
      break;
    case ShapeKind::Icon:
      drawIcon(pen, shape.icon, r, color);
      break;
    case ShapeKind::Cover:
      drawCover(pen, r, corner, color, shape.icon);
      break;
    case ShapeKind::Callout:
      drawCallout(pen, r, corner, color, secondary, tail, k);
      break;
    case ShapeKind::Spinner:
      drawSpinner(pen, r, color, spinnerLead);
      break;
    case ShapeKind::Tick:
      drawTick(pen, r, color);
      break;
    case ShapeKind::Vehicle:
      drawVehicle(pen, r, color, shape.variant);
      break;
    default:
      // A world kind under a RectTransform: draw it as a flat card so it is not lost.
      pen.roundedRect(r, corner, color, scaled(color, 0.9f));
      break;
  }
  // A ButtonFace has already drawn its own pressed state; any other look that carries a button is
  // darkened instead. An empty `look` never equals Pressed, so elements without a button are left
  // alone.
  if (hasButton && shape.kind != ShapeKind::ButtonFace && look == ButtonLook::Pressed) {
    pen.roundedRect(r, corner, withAlpha(palette::kInk, 0.18f));
  }
}

}  // namespace

// The order of the tests is the priority: locked beats disabled, and both beat a press. A press
// beats wanting, so a wanting button still answers to the finger and looks disabled only when let
// go.
ButtonLook buttonLook(const engine::Button& button, bool pointerDownOnIt) {
  if (!button.interactable()) {
    return ButtonLook::Locked;
  }
  if (!button.enabled()) {
    return ButtonLook::Disabled;
  }
  if (pointerDownOnIt) {
    return ButtonLook::Pressed;
  }
  return button.wanting() ? ButtonLook::Disabled : ButtonLook::Pressable;
}

std::string unitsCaption(const engine::Slider& slider) {
  // No units means no caption, rather than "0 / 0". With 3 of 5 shown the caption reads "3 / 5".
  if (slider.units <= 0) {
    return "";
  }
  return std::to_string(slider.unitsShown()) + " / " + std::to_string(slider.units);
}

void drawUiLook(PaintTarget& target, const engine::Renderer& renderer, SDL_FRect r,
                const engine::Button* button, bool pressed, double seconds, const Tail& tail, float k) {
  const engine::Shape& shape = renderer.shape;
  const std::optional<ButtonLook> look =
      button != nullptr ? std::optional<ButtonLook>(buttonLook(*button, pressed)) : std::nullopt;
  // Other kinds get a fixed 0, so the passing time does not change their key from frame to frame.
  const int lead = shape.kind == ShapeKind::Spinner ? spinnerLead(seconds) : 0;
  LookKey key;
  // The radius goes in by quarter units: 12.1 gives 48, the same as 12. has_value is added because
  // value_or alone would give an element without a button the same key as a pressable one.
  key << 'u' << shape.kind << std::lround(shape.cornerRadius * 4) << renderer.material().color
      << shape.secondary << shape.variant << shape.icon
      << static_cast<int>(look.value_or(ButtonLook::Pressable)) << look.has_value() << lead;
  // Room for what a look draws outside its rectangle: drop shadows and pressed depths below,
  // a callout's tail on any side.
  float margin = buttonDepth(k) + 2;
  if (shape.kind == ShapeKind::Callout) {
    // The tail is keyed only for callouts, the one kind that draws it; elsewhere it would split
    // equal pictures for nothing.
    key << tail.side << tail.along << tail.length;
    margin += tail.length + 6 * k;
  }
  // The margin is rounded up, since cutting off a fraction would shave the outermost pixels of a
  // shadow or tail.
  target.drawLook(key, r, static_cast<int>(std::ceil(margin)), [&](Primitives& pen, SDL_FRect box) {
    paintUiLook(pen, renderer, box, button != nullptr, look, lead, tail, k);
  });
}

void drawPayableGlow(Primitives& pen, SDL_FRect r, double seconds, float k) {
  // The sine is moved into 0 to 1 and repeats about every 1.57 seconds.
  const float glow = 0.5f + 0.5f * std::sin(static_cast<float>(seconds) * 4.0f);
  // With k = 1 the frame is 7 wide and its distance swings between 8.4 and 15.4 pixels.
  const float w = std::max(2.0f, 7 * k), pad = w * (1.2f + glow);
  // The negative inset grows the rectangle, and the radius grows by the same pad so that the ring
  // keeps an even distance round the corners.
  pen.roundedFrame(inset(r, -pad), r.h * 0.3f + pad, w, withAlpha(palette::kGold, 0.55f + 0.35f * glow));
}

void drawSlider(PaintTarget& target, SDL_FRect r, const engine::Slider& slider) {
  const Color bg = slider.backgroundColor.clamped();
  const Color fill = slider.fillColor.clamped();
  const float v = std::clamp(slider.normalizedValue(), 0.0f, 1.0f);
  // The fill is kept to whole pixels of the bar's width: a bar that fills slowly makes a new
  // picture only when it visibly grows.
  const float steps = std::max(1.0f, std::round(r.w));
  // On a bar 200 wide, 0.333 is 66.6 steps, rounds to 67 and is drawn as 0.335; 0.334 gives the
  // same key.
  const float filled = std::round(v * steps) / steps;
  LookKey key;
  key << 'b' << bg << fill << filled;
  target.drawLook(key, r, 0, [&](Primitives& pen, SDL_FRect box) {
    const float radius = box.h * 0.5f;
    pen.roundedRect(box, radius, scaled(bg, 0.8f), bg);
    const float pad = std::max(1.0f, box.h * 0.12f);
    const SDL_FRect inner = inset(box, pad);
    if (filled > 0 && inner.w > 0) {
      // The fill is at least as wide as it is high, or its round ends would not fit: in a 200 by
      // 20 bar, 1 % would be about 2 pixels, but 15.2 are drawn. An empty bar skips this block and
      // shows no fill.
      const SDL_FRect f{inner.x, inner.y, std::max(inner.h, inner.w * filled), inner.h};
      pen.roundedRect(f, inner.h * 0.5f, mixed(fill, Color::white(), 0.25f), scaled(fill, 0.85f));
      // The highlight is cut in by 0.3 of the inner height at each end, and the max keeps its
      // width from going negative on a short fill.
      pen.roundedRect(
          {f.x + inner.h * 0.3f, f.y + f.h * 0.12f, std::max(0.0f, f.w - inner.h * 0.6f), f.h * 0.3f},
          f.h * 0.15f, palette::kGloss, withAlpha(Color::white(), 0.05f));
    }
  });
}

}  // namespace frontend
