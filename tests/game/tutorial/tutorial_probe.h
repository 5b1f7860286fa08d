#pragma once
// Puts the tutorial's class-wide state at a known point. It outlives every scene and test in the
// process, so each test starts from reset().

#include "game/tutorial/tutorial_cube_spawner.h"
#include "game/tutorial/tutorial_handler.h"

namespace game {

struct TutorialSpawnerProbe {
  static void reset(float spawnTimer = 0.0f) {
    TutorialCubeSpawner::spawnTimer = spawnTimer;
    TutorialCubeSpawner::speedTimer = 2.0f;
    TutorialCubeSpawner::chestDropRate = 0;
    TutorialHandler::tutorialStage = 0;
    TutorialHandler::chestDropped = false;
  }
  static float spawnTimer() { return TutorialCubeSpawner::spawnTimer; }
};

}  // namespace game
