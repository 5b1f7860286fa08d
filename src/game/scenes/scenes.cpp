#include "game/scenes/scenes.h"

#include "game/scenes/menu_scene.h"

namespace game {

void registerScenes(engine::SceneManager& scenes, Services& services) {
  scenes.registerScene(kMenuScene, [&services](engine::Scene& scene) { buildMenuScene(scene, services); });
}

}  // namespace game
