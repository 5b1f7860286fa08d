#pragma once
// The UI elements of a scene as they are drawn: depth-first in tree order (later ones on top),
// hidden subtrees skipped, each rectangle scaled by its own and its ancestors' localScale about
// their pivots. Drawing and pointer hit-tests both walk this, so what is seen is what is hit.

#include <functional>
#include <optional>

#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/scene.h"

namespace frontend {

struct UiBox {
  engine::GameObject* object = nullptr;
  engine::RectTransform* rect = nullptr;
  engine::Rect canvas;  // canvas units, origin bottom-left, after scaling
  // Scroll content and everything inside it shows only within the content's viewport: the
  // drawn rectangle of its nearest ancestor that has one (nested viewports intersect).
  std::optional<engine::Rect> clip;
};

// Calls `visit` for every active UI object of the scene, in drawing order. World objects are
// skipped, but UI objects below them are visited.
void forEachUiBox(const engine::Scene& scene, const std::function<void(const UiBox&)>& visit);

// Elements that stop a tap from reaching what lies beneath: buttons, scroll content and solid
// backgrounds (an alert card covers the screen's buttons). Hints, labels and icons let taps through.
bool blocksTaps(const engine::GameObject& o);

// A button whose caption reads "Tap the Chest" and the world object "Chest" it speaks of: a tap
// on that object does what the button does. Null when the scene's pressable buttons name none.
struct TapTarget {
  engine::GameObject* button = nullptr;
  engine::GameObject* object = nullptr;
};
TapTarget tapTarget(const engine::Scene& scene);

// The screen rectangle (engine pixels, y up) the shapes of a world object and everything under
// it cover; nothing when none shows or one crosses the camera plane.
std::optional<engine::Rect> worldScreenBounds(const engine::Scene& scene, const engine::GameObject& object);

// Pixels per canvas unit for a screen `screenWidth` pixels wide.
inline float pixelsPerCanvasUnit(float screenWidth) {
  return screenWidth / engine::kCanvasReferenceWidth;
}

}  // namespace frontend
