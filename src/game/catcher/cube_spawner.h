#pragma once
// CubeSpawner: drops pumpkins, and by chance a chest cube, from CubeHolder during a candy game.
// It sits on CubeHolder inside the play field, so it only counts while the candy game is shown;
// every drop goes under the holder's first child, the per-game container "Cubes", which the
// controller destroys with everything under it when the candy game ends.
//
// The schedule lives in class-wide fields that outlive the scene: `spawnTimer` and `dropChest`
// carry over from one candy game into the next (a chest decided on the last drop of a game is the
// first object of the next), and play() only restarts the interval. The interval shrinks by 0.01 s
// with every drop and has no floor, so from the hundred-and-first drop on one object falls on
// every frame for as long as the game lasts.

#include <optional>

#include "engine/behaviour.h"
#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/random.h"

namespace game {

// One decided drop: what falls, its horizontal offset from the drop point and its Euler angles.
struct Drop {
  enum class Kind { Pumpkin, ChestCube };
  Kind kind = Kind::Pumpkin;
  float offset = 0.0f;  // pumpkins only; a chest cube falls at the drop point
  engine::Vec3 angles;  // degrees, applied after the drop point's own rotation
};

// Half the width of the strip pumpkins fall in, either side of the drop point.
inline constexpr float kPumpkinSpread = 2.4f;
// A chest cube always falls with this fixed tilt, so its face points at the camera.
inline constexpr engine::Vec3 kChestCubeAngles{270.0f, 180.0f, 0.0f};

// Copies `original` at a world position and rotation and moves it under the first child of
// `holder` (the candy game container), keeping the world transform. Without a container the copy
// stays at the top of the scene rather than becoming the holder's first child itself.
engine::GameObject* dropUnderContainer(engine::GameObject& holder, const engine::GameObject& original,
                                       engine::Vec3 position, engine::Quat rotation);
// Places a decided drop relative to the drop point (the holder's position and rotation).
engine::GameObject* placeDrop(engine::GameObject& holder, const engine::GameObject& original,
                              const Drop& drop);

class CubeSpawner final : public engine::CloneableBehaviour<CubeSpawner> {
 public:
  engine::GameObject* Pumpkin = nullptr;    // template; copies carry the tag "Pumpkin"
  engine::GameObject* ChestCube = nullptr;  // template; copies carry the tag "Chest"

  // Class-wide, one set per thread that runs a game (the balance simulator runs several).
  static inline thread_local bool dropChest = false;     // the next drop is a chest cube
  static inline thread_local bool chestDropped = false;  // a chest was decided this game: no further draw

  // Start of a candy game: the interval returns to 1 s. The timer and both flags are left alone
  // (the controller clears chestDropped itself).
  static void play();
  // Every class-wide field back to its value when the program starts: a thread that runs one
  // game after another (the balance simulator's players) starts each as a fresh process would.
  static void resetClassState() {
    dropChest = false;
    chestDropped = false;
    spawnTimer = 0.0f;
    speedTimer = 1.0f;
  }

  // Advances the schedule by one frame and makes the random draws of a drop, in their order:
  // offset, angles x, y, z, then (pumpkins only, while no chest is decided) the 1-in-49 chest draw.
  // Nothing when the timer has not gone below zero (exactly zero does not drop).
  static std::optional<Drop> nextDrop(float deltaTime, engine::Random& random);

  // For the driver's dump.
  static float currentSpawnTimer() { return spawnTimer; }
  static float currentSpeedTimer() { return speedTimer; }

  void update() override;
  const char* typeName() const override { return "CubeSpawner"; }

 private:
  friend struct CubeSpawnerProbe;                      // tests set the schedule to a known point
  static inline thread_local float spawnTimer = 0.0f;  // time left until the next drop
  static inline thread_local float speedTimer = 1.0f;  // the current interval between drops
};

}  // namespace game
