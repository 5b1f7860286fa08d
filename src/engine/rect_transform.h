#pragma once
// UI layout. An object with a RectTransform is a UI object: it is laid out on the portrait canvas
// and drawn on top of the world, in tree order.
//
// The canvas: always 1080 units wide (kCanvasReferenceWidth); its height follows the screen's
// shape, 1080 * screenHeight / screenWidth (1920 on a 9:16 screen). One canvas unit is
// screenWidth / 1080 pixels. Origin at the BOTTOM-LEFT corner, x right, y up (the same sense as
// screen pixels in Input and Camera).
//
// A rectangle is placed in its parent rectangle (the nearest ancestor with a RectTransform, or
// the canvas), by anchors, pivot and size delta:
//   size        = (anchorMax - anchorMin) * parentSize + sizeDelta
//   anchorPoint = parentMin + anchorMin * parentSize            (lower-left anchor)
//   min corner  = anchorPoint + anchoredPosition + (anchorMax - anchorMin) * parentSize * pivot
//                 - pivot * size
// so with equal anchors the pivot (default: centre) sits at anchorPoint + anchoredPosition, and
// with stretched anchors sizeDelta is the size change relative to the anchored span.
// The object's localScale scales the drawing about the pivot and localRotation's z angle turns it
// (the animator's position track moves anchoredPosition on UI objects).

#include <memory>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

inline constexpr float kCanvasReferenceWidth = 1080.0f;
inline constexpr float kCanvasReferenceHeight = 1920.0f;

// Canvas size in units for a screen in pixels (width fixed at 1080).
Vec2 canvasSize(int screenWidth, int screenHeight);

// Axis-aligned rectangle: x, y = min (bottom-left) corner.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  Vec2 min() const { return {x, y}; }
  Vec2 max() const { return {x + width, y + height}; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

enum class AnchorPreset {
  TopLeft,
  TopCenter,
  TopRight,
  MiddleLeft,
  Center,
  MiddleRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
  StretchTop,
  StretchMiddle,
  StretchBottom,  // full width, pinned vertically
  StretchLeft,
  StretchCenter,
  StretchRight,  // full height, pinned horizontally
  StretchAll,
};

class RectTransform : public Component {
 public:
  RectTransform() = default;
  // A fixed-size rectangle at an anchor preset, e.g. RectTransform(AnchorPreset::TopCenter,
  // {0, -60}, {1000, 120}).
  RectTransform(AnchorPreset preset, Vec2 position, Vec2 size);

  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition;
  Vec2 sizeDelta{100.0f, 100.0f};
  // Drag-scroll content: the front end moves anchoredPosition.y when the player drags on it
  // (behaviours clamp the result).
  bool scrollVertical = false;

  // Sets both anchors (and, if setPivot, the pivot to the same corner/edge).
  void setAnchors(AnchorPreset preset, bool setPivot = true);

  // The rectangle in canvas units, computed through the parent chain for the current screen.
  Rect canvasRect() const;
  Rect canvasRect(Vec2 canvasSize) const;
  // The rectangle's own size (equal to sizeDelta for unstretched anchors).
  Vec2 size() const { return {canvasRect().width, canvasRect().height}; }
  float width() const { return canvasRect().width; }
  float height() const { return canvasRect().height; }

  std::unique_ptr<Component> clone() const override { return std::make_unique<RectTransform>(*this); }
  const char* typeName() const override { return "RectTransform"; }
};

}  // namespace engine
