#pragma once
// The player's pointer, from mouse or finger to the engine. Every position goes to the engine's
// Input as the primary pointer (a finger is reported as the primary button too, which the ball
// steering relies on); fingers are also reported as touches. On top of that the router does what
// a UI toolkit would: a tap (down and up on the same pressable button) presses that button, and a
// drag that starts on `scrollVertical` content moves it (the scene's behaviours clamp it). A
// button whose caption reads "Tap the Chest" also answers a tap on the world object "Chest".
//
// Positions are engine screen pixels: origin bottom-left, y up.

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/engine.h"
#include "engine/math_types.h"

namespace frontend {

class PointerRouter {
 public:
  explicit PointerRouter(engine::Engine& engine) : engine_(engine) {}

  void mouseDown(engine::Vec2 p);
  void mouseMove(engine::Vec2 p);
  // `tap`: false when something over the scene (an ad) took the release; the press still ends.
  void mouseUp(engine::Vec2 p, bool tap = true);
  // Only the first finger down steers and taps; later fingers are still reported as touches.
  void fingerDown(std::int64_t finger, engine::Vec2 p);
  void fingerMove(std::int64_t finger, engine::Vec2 p);
  void fingerUp(std::int64_t finger, engine::Vec2 p, bool tap = true);
  // Focus lost: everything held is let go without a tap.
  void cancel();

  // Called after a tap has pressed a button (the front end's click sound).
  void onPress(std::function<void()> pressed) { pressed_ = std::move(pressed); }

  // The button object the pointer is held on (0: none), for the pressed look.
  std::uint64_t pressedObject() const;
  bool dragging() const { return dragging_; }

  // Canvas units the pointer may travel before a press becomes a drag.
  static constexpr float kDragThreshold = 24.0f;

 private:
  struct Hit {
    std::uint64_t button = 0;  // nearest pressable-or-not button at the point
    std::uint64_t scroll = 0;  // nearest scrollVertical content at the point
  };
  Hit hitTest(engine::Vec2 p) const;
  // The button a tap on a world object presses (0: none).
  std::uint64_t worldButtonAt(engine::Vec2 p) const;
  void press(engine::Vec2 p);
  void drag(engine::Vec2 p);
  void release(engine::Vec2 p, bool tap);
  engine::Vec2 toCanvas(engine::Vec2 p) const;

  engine::Engine& engine_;
  bool held_ = false;
  bool dragging_ = false;
  const engine::Scene* scene_ = nullptr;  // the scene the press began in
  Hit hit_;
  engine::Vec2 start_;
  engine::Vec2 last_;
  std::optional<std::int64_t> finger_;
  std::function<void()> pressed_;
};

}  // namespace frontend
