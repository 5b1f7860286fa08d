/*
 * Ties the menu, game and tutorial names to lambdas that build each scene. The two overloads
 * differ only in the game scene's economy tuning: a fixed copy or the session's live one.
 */
#include "game/scenes/scenes.h"

#include "game/scenes/game_scene.h"
#include "game/scenes/menu_scene.h"
#include "game/scenes/tutorial_scene.h"
#include "platform/cloud/auth.h"

namespace game {

void registerScenes(engine::SceneManager& scenes, Services& services, EconomyTuning tuning) {
  scenes.registerScene(kMenuScene, [&services](engine::Scene& scene) { buildMenuScene(scene, services); });
  // `tuning` is captured by value because the parameter ends with this call, while the lambda may
  // run later.
  scenes.registerScene(
      kGameScene, [&services, tuning](engine::Scene& scene) { buildGameScene(scene, services, tuning); });
  scenes.registerScene(kTutorialScene,
                       [&services](engine::Scene& scene) { buildTutorialScene(scene, services); });
}

void registerScenes(engine::SceneManager& scenes, Services& services, LiveTuning& live) {
  scenes.registerScene(kMenuScene, [&services](engine::Scene& scene) { buildMenuScene(scene, services); });
  scenes.registerScene(kGameScene, [&services, &live](engine::Scene& scene) {
    // Asked inside the lambda, so each build sees who is signed in then; with nobody signed in,
    // forSession gets an empty id.
    const std::optional<platform::cloud::User> user = services.auth.currentUser();
    buildGameScene(scene, services, live.forSession(user ? user->userId() : std::string()));
  });
  scenes.registerScene(kTutorialScene,
                       [&services](engine::Scene& scene) { buildTutorialScene(scene, services); });
}

}  // namespace game
