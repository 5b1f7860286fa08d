/*
 * Buffers input between frames: the writing calls change only the next state, and snapshot()
 * publishes it as the state readers see. Unfinished touches carry over from one snapshot to the
 * next, while the button's down and up edges come from comparing two successive snapshots.
 */
#include "engine/input.h"

#include <algorithm>

namespace engine {
namespace {

Touch* findTouch(std::vector<Touch>& touches, int fingerId) {
  auto it =
      std::find_if(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == fingerId; });
  return it == touches.end() ? nullptr : &*it;
}

bool finished(TouchPhase p) {
  return p == TouchPhase::Ended || p == TouchPhase::Canceled;
}

}  // namespace

void Input::setPointer(Vec2 pixel, bool primaryHeld) {
  nextMousePosition_ = pixel;
  nextMouseHeld_ = primaryHeld;
}

void Input::setMousePosition(Vec2 pixel) {
  nextMousePosition_ = pixel;
}

void Input::setMouseButton(bool held) {
  nextMouseHeld_ = held;
}

void Input::touchDown(int fingerId, Vec2 pixel) {
  if (Touch* t = findTouch(nextTouches_, fingerId)) {
    t->position = pixel;
    t->phase = TouchPhase::Began;
    return;
  }
  nextTouches_.push_back({fingerId, pixel, TouchPhase::Began});
}

void Input::touchMove(int fingerId, Vec2 pixel) {
  Touch* t = findTouch(nextTouches_, fingerId);
  if (!t || finished(t->phase)) {
    return;
  }
  t->position = pixel;
  // Began survives a move made before the next snapshot, so the frame still sees the touch start,
  // at its newest position.
  if (t->phase != TouchPhase::Began) {
    t->phase = TouchPhase::Moved;
  }
}

void Input::touchUp(int fingerId, Vec2 pixel) {
  Touch* t = findTouch(nextTouches_, fingerId);
  if (!t) {
    return;
  }
  t->position = pixel;
  t->phase = TouchPhase::Ended;
}

void Input::touchCancel(int fingerId) {
  if (Touch* t = findTouch(nextTouches_, fingerId)) {
    t->phase = TouchPhase::Canceled;
  }
}

void Input::clear() {
  // Touches are marked rather than erased, so the next snapshot reports them as Canceled before
  // dropping them.
  for (Touch& t : nextTouches_) {
    t.phase = TouchPhase::Canceled;
  }
  nextMouseHeld_ = false;
}

void Input::snapshot() {
  touches_ = nextTouches_;  // reuses capacity: no allocation once warmed up
  // The old value must be saved before the next line overwrites it: false followed by true is what
  // mouseButtonDown reports as a press.
  mouseHeldBefore_ = mouseHeld_;
  mouseHeld_ = nextMouseHeld_;
  mousePosition_ = nextMousePosition_;
  // What the next snapshot sees unless the front end says otherwise.
  std::erase_if(nextTouches_, [](const Touch& t) { return finished(t.phase); });
  for (Touch& t : nextTouches_) {
    t.phase = TouchPhase::Stationary;
  }
}

}  // namespace engine
