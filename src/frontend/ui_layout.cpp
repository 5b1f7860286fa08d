/*
 * Works out where objects land on the screen: the drawn boxes of UI objects and the bounds of
 * world objects. forEachUiBox() sends each root through visitObject(), which visits parents before
 * children and passes scale, frame and clip down by argument, so siblings do not affect one
 * another. tapTarget() uses that walk to pair a button with the world object its caption names,
 * while blocksTaps() judges a single object.
 */
#include "frontend/ui_layout.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/renderer.h"
#include "engine/text.h"

namespace frontend {
namespace {

// Per-axis scale and offset: drawn = raw * scale + offset.
struct Mapping {
  engine::Vec2 scale{1, 1};
  engine::Vec2 offset{0, 0};
  engine::Vec2 apply(engine::Vec2 p) const { return {p.x * scale.x + offset.x, p.y * scale.y + offset.y}; }
};

// Rectangles that do not meet give a size of zero, not a negative one: spans 0 to 10 and 20 to 30
// give x0 = 20, x1 = 10 and width 0.
engine::Rect intersection(const engine::Rect& a, const engine::Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// `frame`: the drawn rectangle of the nearest ancestor with one; `clip`: the viewport in force.
void visitObject(engine::GameObject& object, const Mapping& parent, const std::optional<engine::Rect>& frame,
                 std::optional<engine::Rect> clip, const std::function<void(const UiBox&)>& visit) {
  if (!object.activeSelf() || object.isDestroyed()) {
    return;
  }
  // An object without a RectTransform passes its parent's mapping and frame on unchanged; its own
  // scale is not applied.
  Mapping mine = parent;
  std::optional<engine::Rect> childFrame = frame;
  if (auto* rect = object.getComponent<engine::RectTransform>()) {
    const engine::Rect raw = rect->canvasRect();
    const engine::Vec3 s = object.localScale();
    if (s.x != 1.0f || s.y != 1.0f) {
      const engine::Vec2 pivot =
          parent.apply({raw.x + rect->pivot.x * raw.width, raw.y + rect->pivot.y * raw.height});
      // q -> pivot + s * (parent(q) - pivot)
      mine.scale = {parent.scale.x * s.x, parent.scale.y * s.y};
      // The constant part of the formula above. With an identity parent, a pivot at 100 and a
      // scale of 2 the offset is -100, so raw 100 stays put and raw 110 is drawn at 120.
      mine.offset = {pivot.x + s.x * (parent.offset.x - pivot.x),
                     pivot.y + s.y * (parent.offset.y - pivot.y)};
    }
    const engine::Vec2 lo = mine.apply(raw.min());
    const engine::Vec2 hi = mine.apply(raw.max());
    UiBox box;
    box.object = &object;
    box.rect = rect;
    // A negative scale swaps the corners, hence the minimum and the absolute size.
    box.canvas = {std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::abs(hi.x - lo.x), std::abs(hi.y - lo.y)};
    // The viewport is the ancestor's frame, not the scroller's own box. It is narrowed before the
    // visit, so it cuts the scroller as well as its children, and nested scrollers get the
    // overlap.
    if (rect->scrollVertical && frame) {
      clip = clip ? intersection(*clip, *frame) : *frame;
    }
    box.clip = clip;
    childFrame = box.canvas;
    visit(box);
  }
  for (std::size_t i = 0; i < object.childCount(); ++i) {
    visitObject(*object.child(i), mine, childFrame, clip, visit);
  }
}

}  // namespace

// A button or vertical scroller blocks even if it draws nothing. Others need an enabled renderer,
// an alpha of at least 0.05 and a listed shape. Whether the object is active is not checked here.
bool blocksTaps(const engine::GameObject& o) {
  if (o.getComponent<engine::Button>() != nullptr) {
    return true;
  }
  if (auto* rect = o.getComponent<engine::RectTransform>(); rect != nullptr && rect->scrollVertical) {
    return true;
  }
  const auto* r = o.getComponent<engine::Renderer>();
  if (r == nullptr || !r->enabled() || r->material().color.a < 0.05f) {
    return false;
  }
  switch (r->shape.kind) {
    case engine::ShapeKind::Panel:
    case engine::ShapeKind::Card:
    case engine::ShapeKind::Cover:
    case engine::ShapeKind::ButtonFace:
    case engine::ShapeKind::Callout:  // a hint bubble over the screen: taps on it stay on it
      return true;
    default:
      return false;
  }
}

TapTarget tapTarget(const engine::Scene& scene) {
  constexpr std::string_view kTapThe = "Tap the ";
  TapTarget found;
  forEachUiBox(scene, [&](const UiBox& box) {
    const auto* button = box.object->getComponent<engine::Button>();
    // The walk cannot be stopped early, so a filled result makes the remaining visits do nothing
    // and the first match wins.
    if (found.button != nullptr || button == nullptr || !button->pressable()) {
      return;
    }
    const engine::Text* caption = box.object->getComponent<engine::Text>();
    // The button's own text comes first, then that of its first direct child with one; deeper
    // levels are not searched.
    for (std::size_t i = 0; caption == nullptr && i < box.object->childCount(); ++i) {
      caption = box.object->child(i)->getComponent<engine::Text>();
    }
    if (caption == nullptr || !caption->text.starts_with(kTapThe)) {
      return;
    }
    // "Tap the Chest" looks for "Chest". If that is missing, inactive or itself a UI object, later
    // buttons still get their chance.
    engine::GameObject* object = scene.find(caption->text.substr(kTapThe.size()));
    if (object == nullptr || !object->activeInHierarchy() ||
        object->getComponent<engine::RectTransform>() != nullptr) {
      return;
    }
    found = {box.object, object};
  });
  return found;
}

std::optional<engine::Rect> worldScreenBounds(const engine::Scene& scene, const engine::GameObject& object) {
  const engine::Camera& camera = scene.camera();
  // Starting inside out lets the first corner set all four sides.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  bool any = false;
  std::vector<const engine::GameObject*> stack{&object};
  while (!stack.empty()) {
    const engine::GameObject* o = stack.back();
    stack.pop_back();
    if (!o->activeSelf()) {
      continue;
    }
    for (std::size_t i = 0; i < o->childCount(); ++i) {
      stack.push_back(o->child(i));
    }
    const auto* r = o->getComponent<engine::Renderer>();
    if (r == nullptr || !r->enabled()) {
      continue;
    }
    const engine::Vec3 scale = o->lossyScale();
    const engine::Vec3 half = r->shape.size.scaled(scale) * 0.5f;
    const float radius = r->shape.radius * std::max(std::abs(scale.x), std::abs(scale.y));
    // Size and radius may both be set, so the larger reach counts on each axis: a half size of 1
    // with a radius of 1.5 gives 1.5.
    const engine::Vec3 extent{std::max(half.x, radius), std::max(half.y, radius), std::max(half.z, radius)};
    for (int i = 0; i < 8; ++i) {
      // The bits of i choose the signs: 5 is +x, -y, +z.
      const engine::Vec3 corner{(i & 1) ? extent.x : -extent.x, (i & 2) ? extent.y : -extent.y,
                                (i & 4) ? extent.z : -extent.z};
      const engine::Vec3 p = camera.worldToScreen(o->position() + o->rotation() * corner);
      // One corner at or before the near plane voids the whole answer, since its projection would
      // not give usable bounds.
      if (p.z <= camera.nearClip) {
        return std::nullopt;
      }
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      any = true;
    }
  }
  if (!any) {
    return std::nullopt;
  }
  return engine::Rect{x0, y0, x1 - x0, y1 - y0};
}

// Roots start without a frame or clip, so a scroller with no boxed ancestor is not clipped.
void forEachUiBox(const engine::Scene& scene, const std::function<void(const UiBox&)>& visit) {
  const Mapping identity;
  for (const auto& root : scene.roots()) {
    visitObject(*root, identity, std::nullopt, std::nullopt, visit);
  }
}

}  // namespace frontend
