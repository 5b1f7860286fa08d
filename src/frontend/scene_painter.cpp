/*
 * Draws one frame: fits the game's screen into the output, paints what surrounds it, then the
 * world, then the UI boxes in index order, and last the countdowns and toast that lie over them.
 * The steps of `draw` depend on each other: `frame_` drives the mapping to pixels, `boxes_` feeds
 * both backdrop and UI, and the renderer's clip left by one step bounds the next. Shapes queue in
 * the frame's pen while text is drawn outside it, so the pen is flushed before text and before a
 * clip change. With a report set, the same pass feeds the layout check.
 */
#include "frontend/scene_painter.h"

#include <algorithm>
#include <cmath>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "frontend/icons.h"
#include "frontend/palette.h"
#include "frontend/shading.h"
#include "frontend/vehicle_art.h"
#include "frontend/world_shapes.h"

namespace frontend {

using engine::Color;
using engine::ShapeKind;

ScenePainter::ScenePainter(SDL_Renderer* renderer, TextCache& text, SDL_Surface* softwareTarget)
    : target_(renderer, softwareTarget), text_(text) {}

void ScenePainter::draw(const engine::Scene& scene, const SceneView& view) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(target_.renderer(), &w, &h);
  // Has to come first: collecting the boxes and mapping anything to pixels read the `frame_`
  // filled in here.
  const PortraitArea fit = fitFrame(scene, view, w, h);
  boxes_.collect(scene, frame_);
  paintBackdrop(scene.camera(), fit, w, h);

  amounts_.beginFrame(view.seconds);
  worldMoves_ = drawWorld(scene, frame_, chestWobble(scene, view.seconds, frame_), target_, text_);
  // The world's queued shapes must be drawn under the clip `paintBackdrop` left. Without a screen
  // panel that clip spans the output's full height, so flushing after the narrower one below would
  // cut the ground and backdrop out of the bands.
  target_.screen().flush();

  const SDL_Rect whole{fit.x, fit.y, fit.w, fit.h};
  SDL_RenderSetClipRect(target_.renderer(), &whole);
  drawUi(view);
  if (report_ != nullptr) {
    // Runs after `drawUi`, when the boxes and texts of this frame have been noted.
    check_.finish(boxes_, worldMoves_);
  }
  SDL_RenderSetClipRect(target_.renderer(), nullptr);
}

// For example, a 1600×1200 output without insets gives a 675×1200 area at x = 462; with a camera
// 675 pixels wide `worldScale` is then 1. Both scales come from the width alone and serve the
// vertical direction too.
PortraitArea ScenePainter::fitFrame(const engine::Scene& scene, const SceneView& view, int outputW,
                                    int outputH) {
  const PortraitArea fit = gameArea(outputW, outputH, view.insets);
  const engine::Camera& camera = scene.camera();
  frame_.ox = static_cast<float>(fit.x);
  frame_.oy = static_cast<float>(fit.y);
  frame_.outW = static_cast<float>(fit.w);
  frame_.outH = static_cast<float>(fit.h);
  frame_.k = pixelsPerCanvasUnit(frame_.outW);
  // The lower bound of 1 keeps a camera without a width from dividing by zero.
  frame_.worldScale = frame_.outW / static_cast<float>(std::max(1, camera.screenWidth()));
  frame_.screenH = static_cast<float>(camera.screenHeight());
  // The target keeps a copy, so it must be handed over again once the fields are filled; the copy
  // decides which looks are small enough to cache and is part of their keys.
  target_.setFrame(frame_);
  return fit;
}

// Leaves the renderer clipped to where the world may draw, which `draw` relies on. On a 1080×2400
// output with a top inset of 100, the game's screen starts at y = 100: with a screen panel the
// world stays below that line, without one it also fills the 100 rows above.
void ScenePainter::paintBackdrop(const engine::Camera& camera, const PortraitArea& fit, int outputW,
                                 int outputH) {
  // Around the game's screen (the safe-area insets, the bars beside or above it) the screen's
  // backdrop carries on: its panel's colour as it looks at mid height, or in a candy game the
  // world itself, whose backdrop and ground reach across the bands above and below. Nothing else
  // of the scene is drawn there.
  const engine::Renderer* panel = boxes_.screenPanel();
  Color backdrop = camera.background;
  if (panel != nullptr) {
    const Shade shade = panelShade(panel->material().color.clamped());
    backdrop = mixed(shade.top, shade.bottom, 0.5f);
  }
  SDL_Renderer* renderer = target_.renderer();
  // Without bands the game's screen covers the whole output, so one clear in the camera's colour
  // is enough and the second fill is skipped.
  const bool bands = fit.x > 0 || fit.y > 0 || fit.w < outputW || fit.h < outputH;
  const SDL_Color bg = toSdl(bands ? backdrop : camera.background);
  // A clip still set from earlier drawing would cut the fill below.
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(renderer);
  const SDL_Rect whole{fit.x, fit.y, fit.w, fit.h};
  const SDL_Rect column{fit.x, 0, fit.w, outputH};  // the world's: the screen's width, the output's height
  if (bands) {
    const SDL_Color cam = toSdl(camera.background);
    SDL_SetRenderDrawColor(renderer, cam.r, cam.g, cam.b, 255);
    SDL_RenderFillRect(renderer, panel != nullptr ? &whole : &column);
  }
  SDL_RenderSetClipRect(renderer, panel != nullptr ? &whole : &column);
}

void ScenePainter::drawUi(const SceneView& view) {
  // An empty `clip_` stands for the whole game screen, which is the clip `draw` has just set. The
  // two must agree, because `useClip` does nothing when asked for the clip it believes is in
  // force.
  clip_.reset();
  check_.begin(report_);
  // Filled by `noteToast` while the boxes are drawn and painted once after them, so a frame shows
  // at most one toast and a later box's replaces an earlier one's.
  toast_ = {};
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    drawUiBox(i, view);
  }
  // The last box may have left its viewport as the clip; what follows lies over the whole UI and
  // must not be cut by it.
  useClip(std::nullopt);
  liftCountdowns();
  if (toast_.age >= 0) {
    drawToast(target_.screen(), text_, frame_, toast_);
  }
  target_.screen().flush();
  target_.setDrawing(nullptr);
}

// ---- One UI box ---------------------------------------------------------------------------------

void ScenePainter::drawUiBox(std::size_t index, const SceneView& view) {
  const UiBox& box = boxes_[index];
  const engine::GameObject& object = *box.object;
  const SDL_FRect r = frame_.toOutput(box.canvas);
  useClip(box.clip);
  if (outOfSight(box, r)) {
    return;
  }
  target_.setDrawing(&object);
  if (report_ != nullptr) {
    check_.noteBox(boxes_, index);
  }
  const engine::Button* button = buttonOf(object);
  // The comparison uses the id of the button's own object, which need not be this box's, so a
  // caption can react to the button it belongs to. A pressed id of 0 means nothing is held.
  const bool pressed =
      button != nullptr && view.pressedObject != 0 && button->gameObject().id() == view.pressedObject;
  if (const auto* renderer = object.getComponent<engine::Renderer>();
      renderer != nullptr && renderer->enabled() && !waitingPlate(object, *renderer)) {
    // Face first, then slider, then text, so that captions end up on top. The fallback below asks
    // for the object's own Button rather than `button`, so a plain label inside a button does not
    // darken its area a second time.
    drawBoxLook(index, r, *renderer, button, pressed, view);
  } else if (const auto* own = object.getComponent<engine::Button>(); own != nullptr) {
    drawFacelessButton(r, *own, pressed);
  }
  if (const auto* slider = object.getComponent<engine::Slider>(); slider != nullptr && slider->enabled()) {
    drawSliderBox(index, r, *slider);
  }
  const engine::Text* t = object.getComponent<engine::Text>();
  const AmountWatch::Shown amount =
      t != nullptr && t->enabled() ? amounts_.see(object.id(), t->text) : AmountWatch::Shown{};
  // What is tested and drawn is the text `see` answers with, not the component's own. It is asked
  // only about enabled texts of boxes in sight.
  if (t != nullptr && t->enabled() && !amount.text.empty()) {
    drawBoxText(index, r, *t, amount, button, pressed);
  }
}

bool ScenePainter::outOfSight(const UiBox& box, SDL_FRect r) const {
  const std::optional<SDL_FRect> visible = frame_.viewArea(box.clip);
  if (!visible) {
    return true;
  }
  // Shadows, glows and tails paint beyond the box, so it counts as visible a little way outside
  // the view. With k = 2, a 200×100 box reaches 48 + 30 = 78 pixels on each side.
  const float reach = 24 * frame_.k + 0.3f * std::min(r.w, r.h);
  const SDL_FRect around{r.x - reach, r.y - reach, r.w + 2 * reach, r.h + 2 * reach};
  return !SDL_HasIntersectionF(&*visible, &around);
}

void ScenePainter::drawBoxLook(std::size_t index, SDL_FRect r, const engine::Renderer& renderer,
                               const engine::Button* button, bool pressed, const SceneView& view) {
  const engine::GameObject& object = *boxes_[index].object;
  const ShapeKind kind = renderer.shape.kind;
  Tail tail;
  std::optional<SDL_FRect> target;
  if (kind == ShapeKind::Callout) {
    // Looked up before the look is drawn, because the tail is part of the bubble's shape. A
    // callout without a target keeps the default tail and gets no ring.
    target = calloutTarget(boxes_, index, report_);
    if (target) {
      tail = tailTowards(boxes_, index, r, *target, frame_.k);
    }
  }
  // The look is given the object's own Button, which may be null, while `pressed` comes from the
  // button found for the box.
  drawUiLook(target_, renderer, r, object.getComponent<engine::Button>(), pressed, view.seconds, tail,
             frame_.k);
  if (target) {
    // The control itself is ringed in the bubble's colour, so the hint reads even where
    // another control stands between them.
    drawTargetRing(target_.screen(), *target, renderer.shape.secondary, frame_.k);
  }
  if (kind == ShapeKind::Vehicle) {
    const auto* sell = object.getComponent<engine::Button>();
    const auto* animator = object.getComponent<engine::Animator>();
    if (sell != nullptr && animator != nullptr) {
      drawSellTag(target_.screen(), text_, r, *sell, *animator, view.seconds);
    }
  }
  const engine::GameObject* price = button != nullptr && button->pressable() && kind == ShapeKind::ButtonFace
                                        ? lockPriceOf(object)
                                        : nullptr;
  // When it is not known whether the coins suffice there is no glow; `drawBoxText` takes the same
  // case the other way and leaves the price undimmed.
  if (price != nullptr && boxes_.affordable(*price).value_or(false)) {
    drawPayableGlow(target_.screen(), r, view.seconds, frame_.k);
  }
}

void ScenePainter::drawFacelessButton(SDL_FRect r, const engine::Button& own, bool pressed) {
  // A button without a face of its own (a vehicle, a chest): darken it while held.
  if (buttonLook(own, pressed) == ButtonLook::Pressed) {
    target_.screen().roundedRect(r, 12 * frame_.k, withAlpha(palette::kInk, 0.15f));
  }
}

// Also called by `liftCountdowns` to draw the bar a second time over a veil. A bar 40 pixels high
// gives its caption a box 32 high and a font size of 26.4.
void ScenePainter::drawSliderBox(std::size_t index, SDL_FRect r, const engine::Slider& slider) {
  // The bar, with its count of units.
  drawSlider(target_, r, slider);
  const std::string caption = unitsCaption(slider);
  if (caption.empty()) {
    return;
  }
  target_.screen().flush();
  const SDL_FRect textBox = inset(r, std::max(1.0f, r.h * 0.1f));
  const TextDrawn drawn =
      text_.draw(caption, r.h * 0.66f, true, palette::kInk, textBox, engine::TextAlign::Center);
  if (report_ != nullptr) {
    check_.noteText(boxes_, boxes_[index], caption, textBox, drawn, static_cast<int>(index));
  }
}

namespace {

// A text's colour and how far it sinks on the button it labels: dimmed while the button cannot
// be used, lower while it is held down.
struct TextOnButton {
  Color colour;
  // Output pixels downwards, added to the text box's y.
  float nudge = 0;
};
TextOnButton textOnButton(Color colour, const engine::Button* button, bool pressed, float k) {
  TextOnButton shown{colour};
  if (button != nullptr) {
    const ButtonLook look = buttonLook(*button, pressed);
    if (look == ButtonLook::Disabled || look == ButtonLook::Locked) {
      // Scales the text's own alpha instead of replacing it, so a text at 0.8 goes to 0.44 and
      // keeps its relation to others.
      shown.colour = withAlpha(colour, colour.a * 0.55f);
    }
    if (look == ButtonLook::Pressed) {
      shown.nudge = 4 * k;
    }
  }
  return shown;
}

// Whether `object`, showing `text`, is the price on the way out of a lock cover.
bool isLockPrice(const engine::GameObject& object, const std::string& text) {
  // Requires the direct parent to be a pressable button that names this object as its price. Words
  // that do not parse as an amount get no coin, even in the price's place.
  const engine::GameObject* parent = object.parent();
  const engine::Button* parentButton = parent != nullptr ? parent->getComponent<engine::Button>() : nullptr;
  return parentButton != nullptr && parentButton->pressable() && lockPriceOf(*parent) == &object &&
         parseAmount(text).has_value();
}

}  // namespace

void ScenePainter::drawBoxText(std::size_t index, SDL_FRect r, const engine::Text& t,
                               const AmountWatch::Shown& amount, const engine::Button* button, bool pressed) {
  const engine::GameObject& object = *boxes_[index].object;
  TextOnButton shown = textOnButton(t.color.clamped(), button, pressed, frame_.k);
  // Sixteen canvas units, but at most a twentieth of the width so narrow boxes keep room for text:
  // with k = 2, a box 400 wide is padded by 20 pixels and one 1000 wide by 32.
  const float pad = std::min(16 * frame_.k, r.w * 0.05f);
  target_.screen().flush();
  // Clear of the controls drawn over it (a tick box at the row's end, a button across its edge).
  SDL_FRect textBox = boxes_.keepClear(index, {r.x + pad, r.y, r.w - 2 * pad, r.h});
  // Added after `keepClear`, so holding the button moves the text without changing the room it is
  // fitted into.
  textBox.y += shown.nudge;
  // A price on a lock shows its coin, and is dimmed while the coins do not reach it (a tap
  // still answers with the game's own message).
  const bool lockPrice = isLockPrice(object, amount.text);
  const bool payable = !lockPrice || boxes_.affordable(object).value_or(true);
  float coin = 0;
  if (lockPrice) {
    // Room for the coin is taken from the left and the right edge stays put: a 200×60 box gives a
    // coin of 33 and starts 19.8 further right.
    coin = std::min(textBox.h * 0.55f, textBox.w * 0.25f);
    textBox.x += coin * 0.6f;
    textBox.w -= coin * 0.6f;
    if (!payable) {
      shown.colour = withAlpha(shown.colour, shown.colour.a * 0.5f);
    }
  }
  const TextDrawn drawn =
      text_.draw(amount.text, t.fontSize * frame_.k, t.bold, shown.colour, textBox, t.alignment);
  if (lockPrice && drawn.area.w > 0) {
    // Placed by where the text really landed and capped by its height: for text 30 high the 33
    // pixel coin shrinks to 24 and sits 3.6 pixels to the left of it. If no text was drawn there
    // is nothing to sit beside.
    const float s = std::min(coin, drawn.area.h * 0.8f);
    const SDL_FRect icon{drawn.area.x - s * 1.15f, drawn.area.y + (drawn.area.h - s) / 2, s, s};
    drawIcon(target_.screen(), "coin", icon, payable ? Color::white() : withAlpha(palette::kGold, 0.5f));
    target_.screen().flush();
  }
  if (report_ != nullptr) {
    check_.noteText(boxes_, boxes_[index], t.text, textBox, drawn, static_cast<int>(index));
  }
  // A negative age means that effect is not running.
  if (amount.gainAge >= 0 || amount.burstAge >= 0) {
    drawGain(target_.screen(), text_, frame_, amount, drawn, t.fontSize * frame_.k, report_, &object);
  }
  if (amount.toastAge >= 0) {
    noteToast(object, amount);
  }
}

void ScenePainter::noteToast(const engine::GameObject& object, const AmountWatch::Shown& amount) {
  toast_ = {amount.gain, "", amount.toastAge};
  if (const engine::GameObject* parent = object.parent(); parent != nullptr) {
    // The toast borrows the icon shown beside the amount under the same parent. The loop does not
    // stop at the first, so the last icon among the children wins; with none the name stays empty.
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
      const auto* look = parent->child(i)->getComponent<engine::Renderer>();
      if (look != nullptr && look->shape.kind == ShapeKind::Icon) {
        toast_.icon = look->shape.icon;
      }
    }
  }
}

// ---- After the UI -------------------------------------------------------------------------------

void ScenePainter::liftCountdowns() {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto* slider = boxes_[i].object->getComponent<engine::Slider>();
    // Only an enabled slider at its minimum, an empty bar, has a countdown worth lifting.
    if (slider == nullptr || !slider->enabled() || slider->value() > slider->minValue()) {
      continue;
    }
    const engine::Text* countdown = slider->countdown();
    // The search finds nothing in an empty string as well as in one of spaces, so both count as no
    // countdown.
    if (countdown == nullptr || !countdown->enabled() ||
        countdown->text.find_first_not_of(' ') == std::string::npos) {
      continue;
    }
    const std::size_t c = boxes_.indexOf(&countdown->gameObject());
    // `indexOf` answers with the size when the object has no box in this frame.
    if (c == boxes_.size()) {
      continue;
    }
    const SDL_FRect bar = boxes_.visiblePart(boxes_[i]), timer = boxes_.visiblePart(boxes_[c]);
    // Boxes paint in index order, so only those after the later of bar and timer can cover both.
    // The middle of the timer is the point tested, and a part with no visible width is left alone.
    if (bar.w <= 0 || timer.w <= 0 || !boxes_.veiledAfter(std::max(i, c), middleOf(timer))) {
      continue;
    }
    // On a plate of their own over the veil: the empty bar and when it next grows.
    SDL_FRect plate{};
    SDL_UnionFRect(&bar, &timer, &plate);
    // The negative inset grows the plate: with k = 2, bar and timer together measuring 200×80 get
    // a plate of 248×128 with fully rounded ends.
    plate = inset(plate, -12 * frame_.k);
    Primitives& pen = target_.screen();
    dropShadow(pen, plate, 6 * frame_.k, plate.h / 2, palette::kShadow);
    pen.roundedRect(plate, plate.h / 2, palette::kPlate, scaled(palette::kPlate, 0.94f));
    drawSliderBox(i, bar, *slider);
    // `drawSliderBox` returns without flushing when the bar has no caption; the plate could then
    // still be queued and would be painted over the timer's text.
    pen.flush();
    const SDL_FRect textBox = inset(timer, std::min(4 * frame_.k, timer.w * 0.05f));
    const TextDrawn drawn = text_.draw(countdown->text, countdown->fontSize * frame_.k, countdown->bold,
                                       countdown->color.clamped(), textBox, countdown->alignment);
    if (report_ != nullptr) {
      // Passes an order beyond the last box's index, since this text lies above all of them.
      check_.noteText(boxes_, boxes_[c], countdown->text, textBox, drawn, static_cast<int>(boxes_.size()));
    }
  }
}

// Consecutive boxes with the same viewport return early, which spares a flush and keeps their
// shapes queued together. `clip_` holds canvas units, so the comparison does not depend on
// rounding to pixels.
void ScenePainter::useClip(const std::optional<engine::Rect>& clip) {
  const auto same = [](const engine::Rect& a, const engine::Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  if (clip.has_value() == clip_.has_value() && (!clip || same(*clip, *clip_))) {
    return;
  }
  target_.screen().flush();  // queued shapes belong to the old clip
  clip_ = clip;
  SDL_FRect f = frame_.area();
  if (clip) {
    const SDL_FRect c = frame_.toOutput(*clip);
    if (!SDL_IntersectFRect(&f, &c, &f)) {
      // An empty rectangle hides everything in a viewport that misses the screen; passing null to
      // SDL would lift the clip instead.
      f = {f.x, f.y, 0, 0};
    }
  }
  // Rounds the edges, not the size, so areas sharing an edge meet without a gap: x = 10.4 and
  // width 20.3 give 10 to 31, 21 pixels, where rounding the width alone would give 20.
  const int x0 = static_cast<int>(std::round(f.x)), y0 = static_cast<int>(std::round(f.y));
  const SDL_Rect r{x0, y0, std::max(0, static_cast<int>(std::round(f.x + f.w)) - x0),
                   std::max(0, static_cast<int>(std::round(f.y + f.h)) - y0)};
  SDL_RenderSetClipRect(target_.renderer(), &r);
}

}  // namespace frontend
