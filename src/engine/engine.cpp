/*
 * Runs one frame as a fixed sequence of steps on the current scene, and passes screen size and
 * pause or quit notices on to that scene.
 */
#include "engine/engine.h"

#include <cmath>

namespace engine {

Engine::Engine(std::uint64_t seed) : random_(seed), scenes_(std::make_unique<SceneManager>(*this)) {}

Engine::~Engine() = default;

void Engine::frame(float dt) {
  if (inFrame_) {
    log_.line("Engine::frame called from inside a frame; ignored");
    return;
  }
  // NaN needs the isfinite test because NaN < 0 is false, and once added to the running time it
  // would never leave it.
  if (!std::isfinite(dt) || dt < 0.0f) {
    dt = 0.0f;
  }
  inFrame_ = true;
  time_.advance(dt);
  input_.snapshot();
  Scene& s = scene();
  s.stepPhysics(dt);
  s.runStartsAndUpdates();
  s.runCoroutines();
  s.runEndOfFrameDestruction();
  scenes_->applyPendingLoad();
  inFrame_ = false;
}

void Engine::setScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    return;
  }
  screenWidth_ = width;
  screenHeight_ = height;
  scene().camera().setScreenSize(width, height);
}

void Engine::applicationPause(bool paused) {
  scene().broadcastPause(paused);
}

void Engine::applicationQuit() {
  scene().broadcastQuit();
}

}  // namespace engine
