/*
 * Connects a script to its scene: coroutines go to the scene's scheduler together with the
 * behaviour that started them, and the service shortcuts are reached through scene().
 */
#include "engine/behaviour.h"

#include <exception>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/scene.h"

namespace engine {

void Behaviour::startCoroutine(Routine routine) {
  if (routine.done()) {
    // It ran to its end without waiting; only an escaped exception is worth a word.
    Routine::Handle h = routine.release();
    // The error lives in the coroutine's promise, so it is logged before h.destroy() frees the
    // frame.
    if (h && h.promise().error) {
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& e) {
        scene().logLine("exception in coroutine on " + gameObject().path() + ": " + e.what());
      } catch (...) {
        scene().logLine("exception in coroutine on " + gameObject().path());
      }
    }
    if (h) {
      // After release() the frame has to be freed by hand; a null handle is skipped.
      h.destroy();
    }
    return;
  }
  scene().addCoroutine(*this, std::move(routine));
}

void Behaviour::stopAllCoroutines() {
  scene().stopCoroutines(*this);
}

Engine& Behaviour::engine() const {
  return scene().engine();
}
const Time& Behaviour::time() const {
  return engine().time();
}
Input& Behaviour::input() const {
  return engine().input();
}
Camera& Behaviour::camera() const {
  return scene().camera();
}
Random& Behaviour::random() const {
  return engine().random();
}

}  // namespace engine
