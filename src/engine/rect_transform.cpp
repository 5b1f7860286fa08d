/*
 * Turns anchors, pivot and offsets into rectangles in canvas units. A preset is looked up in a
 * table and copied into the public fields; after that only the fields count. canvasRect takes the
 * screen size from the scene's camera, then resolves the parent rectangle first, recursing up the
 * tree until it reaches the canvas. Nothing is cached, so a changed field or screen size shows in
 * the next call.
 */
#include "engine/rect_transform.h"

#include "engine/game_object.h"
#include "engine/scene.h"

namespace engine {
namespace {

struct PresetAnchors {
  Vec2 min;
  Vec2 max;
  Vec2 pivot;
};

PresetAnchors anchorsOf(AnchorPreset preset) {
  switch (preset) {
    case AnchorPreset::TopLeft:
      return {{0, 1}, {0, 1}, {0, 1}};
    case AnchorPreset::TopCenter:
      return {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}};
    case AnchorPreset::TopRight:
      return {{1, 1}, {1, 1}, {1, 1}};
    case AnchorPreset::MiddleLeft:
      return {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}};
    case AnchorPreset::Center:
      return {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    case AnchorPreset::MiddleRight:
      return {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}};
    case AnchorPreset::BottomLeft:
      return {{0, 0}, {0, 0}, {0, 0}};
    case AnchorPreset::BottomCenter:
      return {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}};
    case AnchorPreset::BottomRight:
      return {{1, 0}, {1, 0}, {1, 0}};
    case AnchorPreset::StretchTop:
      return {{0, 1}, {1, 1}, {0.5f, 1}};
    case AnchorPreset::StretchMiddle:
      return {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}};
    case AnchorPreset::StretchBottom:
      return {{0, 0}, {1, 0}, {0.5f, 0}};
    case AnchorPreset::StretchLeft:
      return {{0, 0}, {0, 1}, {0, 0.5f}};
    case AnchorPreset::StretchCenter:
      return {{0.5f, 0}, {0.5f, 1}, {0.5f, 0.5f}};
    case AnchorPreset::StretchRight:
      return {{1, 0}, {1, 1}, {1, 0.5f}};
    case AnchorPreset::StretchAll:
      return {{0, 0}, {1, 1}, {0.5f, 0.5f}};
  }
  // Reached only by a value outside the enum, which is laid out like Center.
  return {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
}

}  // namespace

Vec2 canvasSize(int screenWidth, int screenHeight) {
  // Without a usable screen size the reference shape is used, which also keeps the division below
  // away from zero.
  if (screenWidth <= 0 || screenHeight <= 0) {
    return {kCanvasReferenceWidth, kCanvasReferenceHeight};
  }
  return {kCanvasReferenceWidth,
          kCanvasReferenceWidth * static_cast<float>(screenHeight) / static_cast<float>(screenWidth)};
}

RectTransform::RectTransform(AnchorPreset preset, Vec2 position, Vec2 size) : anchoredPosition(position) {
  setAnchors(preset);
  // Along a stretched axis the size is a change to the parent's span (0 = exactly the parent's).
  sizeDelta = size;
}

void RectTransform::setAnchors(AnchorPreset preset, bool setPivot) {
  const PresetAnchors a = anchorsOf(preset);
  anchorMin = a.min;
  anchorMax = a.max;
  if (setPivot) {
    pivot = a.pivot;
  }
}

Rect RectTransform::canvasRect() const {
  const Camera& cam = scene().camera();
  return canvasRect(canvasSize(cam.screenWidth(), cam.screenHeight()));
}

Rect RectTransform::canvasRect(Vec2 canvas) const {
  Rect parentRect{0, 0, canvas.x, canvas.y};
  // Ancestors without a RectTransform are passed over. The loop stops at the first one that has
  // it, because its own canvasRect already takes in the ancestors above.
  for (const GameObject* o = gameObject().parent(); o; o = o->parent()) {
    if (const auto* rt = o->getComponent<RectTransform>()) {
      parentRect = rt->canvasRect(canvas);
      break;
    }
  }
  const Vec2 parentSize{parentRect.width, parentRect.height};
  const Vec2 span{(anchorMax.x - anchorMin.x) * parentSize.x, (anchorMax.y - anchorMin.y) * parentSize.y};
  const Vec2 size = span + sizeDelta;
  const Vec2 anchorPoint{parentRect.x + anchorMin.x * parentSize.x,
                         parentRect.y + anchorMin.y * parentSize.y};
  // StretchTop on a 1080 x 1920 canvas with position {0, -60} and sizeDelta {-80, 120}: span is
  // {1080, 0}, size {1000, 120} and the pivot point {540, 1860}, so the result is {40, 1740, 1000,
  // 120}.
  const Vec2 pivotPoint{anchorPoint.x + span.x * pivot.x + anchoredPosition.x,
                        anchorPoint.y + span.y * pivot.y + anchoredPosition.y};
  return {pivotPoint.x - pivot.x * size.x, pivotPoint.y - pivot.y * size.y, size.x, size.y};
}

}  // namespace engine
