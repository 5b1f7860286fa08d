#pragma once
// TutorialCubeSpawner: the tutorial's variant of CubeSpawner. One drop every 2 seconds, no chance
// in it. While the tutorial is in stage 1 it drops one pumpkin and then one chest cube straight
// down at the drop point (the ball stands still under it) and nothing more; in any other stage
// five pumpkins at random offsets, then the chest cube, then pumpkins only. Drops go under the
// holder's first child, the candy game container, as the game's spawner's do.
//
// `chestDropRate` is where a candy game stands in that schedule: 0 to 4 pumpkins dropped so far,
// 5 the chest cube is next, 6 it has fallen. Stage 1 jumps 0 -> 5 with its pumpkin. Only
// TutorialHandler::play takes it back to 0. The timer carries over between candy games.

#include <optional>

#include "engine/behaviour.h"
#include "engine/game_object.h"
#include "engine/random.h"
#include "game/catcher/cube_spawner.h"

namespace game {

class TutorialCubeSpawner final : public engine::CloneableBehaviour<TutorialCubeSpawner> {
 public:
  engine::GameObject* Pumpkin = nullptr;    // template; copies carry the tag "Pumpkin"
  engine::GameObject* ChestCube = nullptr;  // template; copies carry the tag "Chest"

  static inline int chestDropRate = 0;

  // Advances the schedule by one frame for the given stage and makes the random draws of a drop:
  // offset (not in stage 1), then angles x, y, z. Nothing until the timer goes below zero.
  static std::optional<Drop> nextDrop(float deltaTime, int stage, engine::Random& random);

  static float currentSpawnTimer() { return spawnTimer; }
  static float currentSpeedTimer() { return speedTimer; }

  void update() override;
  const char* typeName() const override { return "TutorialCubeSpawner"; }

 private:
  friend struct TutorialSpawnerProbe;     // tests set the timer to a known point
  static inline float spawnTimer = 0.0f;  // time left until the next drop
  static inline float speedTimer = 2.0f;  // the interval; nothing changes it
};

}  // namespace game
