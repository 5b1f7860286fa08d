#pragma once
// Puts CubeSpawner's class-wide schedule at a known point. Those fields outlive every scene and
// test in the process, so each test that lets the spawner run starts and ends with reset().

#include "game/catcher/cube_spawner.h"

namespace game {

struct CubeSpawnerProbe {
  static void reset(float spawnTimer = 0.0f, float speedTimer = 1.0f) {
    CubeSpawner::spawnTimer = spawnTimer;
    CubeSpawner::speedTimer = speedTimer;
    CubeSpawner::dropChest = false;
    CubeSpawner::chestDropped = false;
  }
  // No drop for as long as a test can run.
  static void holdDrops() { CubeSpawner::spawnTimer = 1e9f; }
};

}  // namespace game
