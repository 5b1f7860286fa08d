/*
 * Turns mouse and finger events into engine input, button presses and scrolling. Mouse and finger
 * handlers meet in press, drag and release, which share one held press: what was hit, the scene it
 * began in and the last position. A press records its hit; a drag past the threshold gives up the
 * button and moves the scroll content; a release hit-tests again before it presses.
 */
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
  // One factor, taken from the width, serves both axes. A width of 0 counts as 1, so the division
  // holds.
  const float perPixel =
      engine::kCanvasReferenceWidth / static_cast<float>(std::max(1, engine_.screenWidth()));
  return p * perPixel;
}

PointerRouter::Hit PointerRouter::hitTest(engine::Vec2 p) const {
  const engine::Vec2 c = toCanvas(p);
  engine::GameObject* top = nullptr;
  forEachUiBox(engine_.scene(), [&](const UiBox& box) {
    // Later boxes replace earlier ones, so the last blocking box that contains the point wins; a
    // box scrolled out of its clip cannot be hit.
    if (box.canvas.contains(c) && (!box.clip || box.clip->contains(c)) && blocksTaps(*box.object)) {
      top = box.object;
    }
  });
  Hit hit;
  // Walking up from the hit object lets a label answer for the button above it, and a row for its
  // scroll content.
  for (engine::GameObject* o = top; o != nullptr; o = o->parent()) {
    if (hit.button == 0 && o->getComponent<engine::Button>() != nullptr) {
      hit.button = o->id();
    }
    auto* rect = o->getComponent<engine::RectTransform>();
    if (hit.scroll == 0 && rect != nullptr && rect->scrollVertical) {
      hit.scroll = o->id();
    }
  }
  if (top == nullptr) {
    hit.button = worldButtonAt(p);
  }
  return hit;
}

std::uint64_t PointerRouter::worldButtonAt(engine::Vec2 p) const {
  const TapTarget target = tapTarget(engine_.scene());
  if (target.button == nullptr) {
    return 0;
  }
  // These bounds are in screen pixels, so they are tested with p itself, not with the canvas point
  // hitTest uses.
  const auto bounds = worldScreenBounds(engine_.scene(), *target.object);
  return bounds && bounds->contains(p) ? target.button->id() : 0;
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
  if (!held_) {
    return;
  }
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
  if (!held_) {
    return;
  }
  held_ = false;
  const bool sameScene = scene_ == &engine_.scene();
  const std::uint64_t pressed = sameScene ? hit_.button : 0;
  hit_ = {};
  if (!tap || dragging_ || pressed == 0) {
    dragging_ = false;
    return;
  }
  dragging_ = false;
  // The press counts if the finger lifts over the same button id it went down on.
  if (hitTest(p).button != pressed) {
    return;  // slid off the button: no press
  }
  if (engine::GameObject* o = engine_.scene().findById(pressed)) {
    if (auto* button = o->getComponent<engine::Button>(); button != nullptr && button->press() && pressed_) {
      pressed_();
    }
  }
}

void PointerRouter::mouseDown(engine::Vec2 p) {
  engine_.input().setMousePosition(p);
  if (!held_) {
    press(p);
  }
}
void PointerRouter::mouseMove(engine::Vec2 p) {
  if (finger_) {
    return;  // a finger owns the pointer while it is down
  }
  drag(p);
}
void PointerRouter::mouseUp(engine::Vec2 p, bool tap) {
  if (finger_) {
    return;
  }
  release(p, tap);
}

void PointerRouter::fingerDown(std::int64_t finger, engine::Vec2 p) {
  // The mask keeps the low 31 bits, so the id fits an int and is not negative; fingerMove and
  // fingerUp must mask alike.
  engine_.input().touchDown(static_cast<int>(finger & 0x7fffffff), p);
  // A finger that lands while the mouse holds the pointer does not take it over.
  if (finger_ || held_) {
    return;
  }
  finger_ = finger;
  press(p);
}
void PointerRouter::fingerMove(std::int64_t finger, engine::Vec2 p) {
  engine_.input().touchMove(static_cast<int>(finger & 0x7fffffff), p);
  if (finger_ == finger) {
    drag(p);
  }
}
void PointerRouter::fingerUp(std::int64_t finger, engine::Vec2 p, bool tap) {
  engine_.input().touchUp(static_cast<int>(finger & 0x7fffffff), p);
  if (finger_ != finger) {
    return;
  }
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
  // A press that became a drag, or began in another scene, shows no pressed look.
  if (!held_ || dragging_ || scene_ != &engine_.scene()) {
    return 0;
  }
  return hit_.button;
}

}  // namespace frontend
