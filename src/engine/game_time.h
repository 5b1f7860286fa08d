#pragma once
// Game time: advanced only by Engine::frame. deltaTime is single precision like the game's
// timers; the running total is also kept in double so long sessions keep sub-millisecond waits.

#include <cstdint>

namespace engine {

class Time {
 public:
  float deltaTime() const { return deltaTime_; }
  float time() const { return static_cast<float>(time_); }
  double timeAsDouble() const { return time_; }
  std::uint64_t frameCount() const { return frameCount_; }

  // The engine calls this at the start of a frame.
  void advance(float dt) {
    deltaTime_ = dt;
    time_ += static_cast<double>(dt);
    ++frameCount_;
  }

 private:
  float deltaTime_ = 0.0f;
  double time_ = 0.0;
  std::uint64_t frameCount_ = 0;
};

}  // namespace engine
