/*
 * Finds a scene's controller by visiting its objects; the walk continues after a match, but later
 * ones are ignored.
 */
#include "game/scene_controller.h"

#include "engine/game_object.h"

namespace game {

SceneController* findController(const engine::Scene& scene) {
  SceneController* found = nullptr;
  scene.forEachObject([&](engine::GameObject& object) {
    if (found == nullptr) {
      found = object.getComponent<SceneController>();
    }
  });
  return found;
}

}  // namespace game
