#include "frontend/pointer_router.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/text.h"
#include "frontend/ui_layout.h"

namespace frontend {
engine::Vec2 PointerRouter::toCanvas(engine::Vec2 p) const {
  const float perPixel =
      engine::kCanvasReferenceWidth / static_cast<float>(std::max(1, engine_.screenWidth()));
  return p * perPixel;
}

PointerRouter::Hit PointerRouter::hitTest(engine::Vec2 p) const {
  const engine::Vec2 c = toCanvas(p);
  engine::GameObject* top = nullptr;
  forEachUiBox(engine_.scene(), [&](const UiBox& box) {
    if (box.canvas.contains(c) && (!box.clip || box.clip->contains(c)) && blocksTaps(*box.object))
      top = box.object;
  });
  Hit hit;
  for (engine::GameObject* o = top; o != nullptr; o = o->parent()) {
    if (hit.button == 0 && o->getComponent<engine::Button>() != nullptr) hit.button = o->id();
    auto* rect = o->getComponent<engine::RectTransform>();
    if (hit.scroll == 0 && rect != nullptr && rect->scrollVertical) hit.scroll = o->id();
  }
  if (top == nullptr) hit.button = worldButtonAt(p);
  return hit;
}

namespace {

// The screen rectangle (pixels, y up) a world object's shape covers.
std::optional<engine::Rect> screenBounds(const engine::Camera& camera, const engine::GameObject& o,
                                         const engine::Renderer& r) {
  const engine::Vec3 half = r.shape.size.scaled(o.lossyScale()) * 0.5f;
  const float radius = r.shape.radius * std::max(std::abs(o.lossyScale().x), std::abs(o.lossyScale().y));
  const engine::Vec3 extent{std::max(half.x, radius), std::max(half.y, radius), std::max(half.z, radius)};
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < 8; ++i) {
    const engine::Vec3 corner{(i & 1) ? extent.x : -extent.x, (i & 2) ? extent.y : -extent.y,
                              (i & 4) ? extent.z : -extent.z};
    const engine::Vec3 s = camera.worldToScreen(o.position() + o.rotation() * corner);
    if (s.z <= camera.nearClip) return std::nullopt;
    x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
  }
  return engine::Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::uint64_t PointerRouter::worldButtonAt(engine::Vec2 p) const {
  // A button that says "Tap the Chest" means the chest too: a tap on that world object, where no
  // UI is over it, presses the button.
  constexpr std::string_view kTapThe = "Tap the ";
  std::uint64_t found = 0;
  const engine::Scene& scene = engine_.scene();
  forEachUiBox(scene, [&](const UiBox& box) {
    const auto* button = box.object->getComponent<engine::Button>();
    if (found != 0 || button == nullptr || !button->pressable()) return;
    const engine::Text* caption = box.object->getComponent<engine::Text>();
    for (std::size_t i = 0; caption == nullptr && i < box.object->childCount(); ++i)
      caption = box.object->child(i)->getComponent<engine::Text>();
    if (caption == nullptr || !caption->text.starts_with(kTapThe)) return;
    const engine::GameObject* target = scene.find(caption->text.substr(kTapThe.size()));
    if (target == nullptr || !target->activeInHierarchy() ||
        target->getComponent<engine::RectTransform>() != nullptr)
      return;
    const auto* look = target->getComponent<engine::Renderer>();
    if (look == nullptr || !look->enabled()) return;
    if (const auto bounds = screenBounds(scene.camera(), *target, *look); bounds && bounds->contains(p))
      found = box.object->id();
  });
  return found;
}

void PointerRouter::press(engine::Vec2 p) {
  held_ = true;
  dragging_ = false;
  scene_ = &engine_.scene();
  start_ = last_ = p;
  hit_ = hitTest(p);
  engine_.input().setPointer(p, true);
}

void PointerRouter::drag(engine::Vec2 p) {
  engine_.input().setPointer(p, held_);
  if (!held_) return;
  if (scene_ != &engine_.scene()) {
    hit_ = {};  // the scene changed under the finger: nothing of the old one stays held
    scene_ = &engine_.scene();
  }
  if (!dragging_ && hit_.scroll != 0 && (toCanvas(p) - toCanvas(start_)).length() > kDragThreshold) {
    dragging_ = true;
    hit_.button = 0;  // a drag never ends in a tap
    last_ = start_;   // the content follows the finger from where it went down
  }
  if (dragging_) {
    if (engine::GameObject* content = engine_.scene().findById(hit_.scroll)) {
      if (auto* rect = content->getComponent<engine::RectTransform>()) {
        rect->anchoredPosition.y += toCanvas(p).y - toCanvas(last_).y;
      }
    }
  }
  last_ = p;
}

void PointerRouter::release(engine::Vec2 p, bool tap) {
  engine_.input().setPointer(p, false);
  if (!held_) return;
  held_ = false;
  const bool sameScene = scene_ == &engine_.scene();
  const std::uint64_t pressed = sameScene ? hit_.button : 0;
  hit_ = {};
  if (!tap || dragging_ || pressed == 0) {
    dragging_ = false;
    return;
  }
  dragging_ = false;
  if (hitTest(p).button != pressed) return;  // slid off the button: no press
  if (engine::GameObject* o = engine_.scene().findById(pressed)) {
    if (auto* button = o->getComponent<engine::Button>(); button != nullptr && button->press() && pressed_) {
      pressed_();
    }
  }
}

void PointerRouter::mouseDown(engine::Vec2 p) {
  engine_.input().setMousePosition(p);
  if (!held_) press(p);
}
void PointerRouter::mouseMove(engine::Vec2 p) {
  if (finger_) return;  // a finger owns the pointer while it is down
  drag(p);
}
void PointerRouter::mouseUp(engine::Vec2 p, bool tap) {
  if (finger_) return;
  release(p, tap);
}

void PointerRouter::fingerDown(std::int64_t finger, engine::Vec2 p) {
  engine_.input().touchDown(static_cast<int>(finger & 0x7fffffff), p);
  if (finger_ || held_) return;
  finger_ = finger;
  press(p);
}
void PointerRouter::fingerMove(std::int64_t finger, engine::Vec2 p) {
  engine_.input().touchMove(static_cast<int>(finger & 0x7fffffff), p);
  if (finger_ == finger) drag(p);
}
void PointerRouter::fingerUp(std::int64_t finger, engine::Vec2 p, bool tap) {
  engine_.input().touchUp(static_cast<int>(finger & 0x7fffffff), p);
  if (finger_ != finger) return;
  finger_.reset();
  release(p, tap);
}

void PointerRouter::cancel() {
  held_ = false;
  dragging_ = false;
  hit_ = {};
  finger_.reset();
  engine_.input().clear();
}

std::uint64_t PointerRouter::pressedObject() const {
  if (!held_ || dragging_ || scene_ != &engine_.scene()) return 0;
  return hit_.button;
}

}  // namespace frontend
