#pragma once
// The input state behaviours read. The front end (or the automation driver) writes the NEXT state
// at any time between frames; Engine::frame takes a snapshot at its start, so a whole frame sees
// one consistent state. Positions are screen pixels, origin bottom-left, y up (see camera.h).
//
// Touch phases are kept by the engine: touchDown makes a Began touch; in the snapshot after that
// it becomes Stationary (or Moved, after touchMove); touchUp / touchCancel report Ended / Canceled
// in exactly one snapshot, after which the touch is gone. The primary mouse button is separate:
// the front end reports a finger as the primary button too (setPointer) when it emulates the
// mouse with touches.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math_types.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position;
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // Reading (the snapshot of this frame).
  std::size_t touchCount() const { return touches_.size(); }
  // Touch by index; index must be < touchCount().
  const Touch& touch(std::size_t index) const { return touches_[index]; }
  const std::vector<Touch>& touches() const { return touches_; }
  // button 0 = primary. Other buttons are never held.
  bool mouseButton(int button) const { return button == 0 && mouseHeld_; }
  bool mouseButtonDown(int button) const { return button == 0 && mouseHeld_ && !mouseHeldBefore_; }
  bool mouseButtonUp(int button) const { return button == 0 && !mouseHeld_ && mouseHeldBefore_; }
  // Pixels, z = 0.
  Vec3 mousePosition() const { return {mousePosition_.x, mousePosition_.y, 0.0f}; }

  // Writing (applies from the next snapshot).
  void setPointer(Vec2 pixel, bool primaryHeld);
  void setMousePosition(Vec2 pixel);
  void setMouseButton(bool held);
  void touchDown(int fingerId, Vec2 pixel);
  void touchMove(int fingerId, Vec2 pixel);
  void touchUp(int fingerId, Vec2 pixel);
  void touchCancel(int fingerId);
  // Forgets every touch and releases the button at once (focus lost).
  void clear();

  // The engine calls this at the start of each frame.
  void snapshot();

 private:
  std::vector<Touch> touches_;      // this frame's snapshot
  std::vector<Touch> nextTouches_;  // state being written
  Vec2 mousePosition_;
  Vec2 nextMousePosition_;
  bool mouseHeld_ = false;
  bool mouseHeldBefore_ = false;
  bool nextMouseHeld_ = false;
};

}  // namespace engine
