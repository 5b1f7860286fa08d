#pragma once
// Small behaviours that keep dragged content within bounds and fit the camera to the screen.
// The front end drags `scrollVertical` content freely; these pull it back the frame after it
// passes a bound.

#include "engine/behaviour.h"

namespace engine {
class RectTransform;
}

namespace game {

// On the scrollable list of level rows. The bounds are in the list's own units; the upper one
// depends on the list's height and on how tall the screen is for a `baseWidth`-wide layout.
class GamePanelScroll final : public engine::CloneableBehaviour<GamePanelScroll> {
 public:
  void start() override;
  void update() override;
  const char* typeName() const override { return "GamePanelScroll"; }

  engine::RectTransform* content = nullptr;  // this object's own rectangle, from start
  float baseWidth = 480.0f;
  float minY = 0.0f;  // -700 from start
  float maxY = 0.0f;  // computed at start, and again when the screen changes size

 private:
  void computeMaxY();
  int screenWidth_ = 0, screenHeight_ = 0;  // the screen maxY is for
};

// On the statistics pages' strip: the eleven pages are 315 units apart, so 0 to 3150.
class StatsSlideScript final : public engine::CloneableBehaviour<StatsSlideScript> {
 public:
  static constexpr float kTop = 0.0f;
  static constexpr float kBottom = 3150.0f;

  void start() override;
  void update() override;
  const char* typeName() const override { return "StatsSlideScript"; }

  engine::RectTransform* content = nullptr;
};

// Sets the main camera's orthographic size at start, so the play field keeps its width whatever
// the screen's shape: baseOrthoSize is right at baseWHRatio, taller screens see more height. The
// game's screen takes the phone's whole shape, so a phone turned or a browser's bars sliding away
// change it: the size is set again then, and only then.
class CameraScript final : public engine::CloneableBehaviour<CameraScript> {
 public:
  void start() override;
  void update() override;
  const char* typeName() const override { return "CameraScript"; }
  // Sets the size for the screen as it is now.
  void fit();

  float baseWHRatio = 0.6f;
  float baseOrthoSize = 5.0f;

 private:
  int screenWidth_ = 0, screenHeight_ = 0;  // the screen the size is for
};

}  // namespace game
