/*
 * Keeps dragged panels inside their bounds and sizes the camera to the screen. The two scrolling
 * behaviours find their own rectangle at start and clamp its anchored y on each update, doing
 * nothing when there is no rectangle. The list's bound and the camera's size are cached with the
 * screen size they were computed for, and are worked out again when that differs.
 */
#include "game/ui/scrolling_panels.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/rect_transform.h"

namespace game {

void GamePanelScroll::start() {
  content = gameObject().getComponent<engine::RectTransform>();
  minY = -700.0f;
  if (content == nullptr) {
    return;
  }
  computeMaxY();
}

void GamePanelScroll::computeMaxY() {
  screenWidth_ = engine().screenWidth();
  screenHeight_ = engine().screenHeight();
  const auto screenWidth = static_cast<float>(screenWidth_);
  const auto screenHeight = static_cast<float>(screenHeight_);
  // The visible height measured in units of a screen baseWidth wide; the product comes first.
  const float visible = baseWidth * screenHeight / screenWidth;
  // On a 1080 by 1920 screen visible is 480 * 1920 / 1080 = 853.3, so a list 3000 high gets 3000 -
  // 700 - 50 - 853.3 = 1396.7.
  maxY = ((content->height() + -700.0f) + -50.0f) - visible;
}

void GamePanelScroll::update() {
  if (content == nullptr) {
    return;
  }
  if (engine().screenWidth() != screenWidth_ || engine().screenHeight() != screenHeight_) {
    computeMaxY();
  }
  const float y = content->anchoredPosition.y;
  if (y < minY) {
    // Clamping also puts x back to 0.
    content->anchoredPosition = engine::Vec2{0.0f, minY};
  } else if (y >= maxY) {
    content->anchoredPosition = engine::Vec2{0.0f, maxY};
  }
}

void StatsSlideScript::start() {
  content = gameObject().getComponent<engine::RectTransform>();
}

void StatsSlideScript::update() {
  if (content == nullptr) {
    return;
  }
  const float y = content->anchoredPosition.y;
  if (y < kTop) {
    content->anchoredPosition = engine::Vec2{0.0f, kTop};
  } else if (y > kBottom) {
    content->anchoredPosition = engine::Vec2{0.0f, kBottom};
  }
}

void CameraScript::start() {
  fit();
}

void CameraScript::update() {
  if (engine().screenWidth() != screenWidth_ || engine().screenHeight() != screenHeight_) {
    fit();
  }
}

void CameraScript::fit() {
  screenWidth_ = engine().screenWidth();
  screenHeight_ = engine().screenHeight();
  const float aspect = static_cast<float>(screenWidth_) / static_cast<float>(screenHeight_);
  // At aspect 0.5 this gives 5 * (0.6 / 0.5) = 6; size times aspect stays 3 at any shape.
  camera().orthographicSize = baseOrthoSize * (baseWHRatio / aspect);
}

}  // namespace game
