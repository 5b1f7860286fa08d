/*
 * Counts down to the next drop, decides what falls and places a copy beneath the holder's
 * container. update() runs the whole chain each frame: nextDrop() advances the timers and picks
 * kind, offset and angles, then placeDrop() turns that into a world position and rotation. The
 * chest flags carry over between calls, so a chest cube is chosen one drop ahead.
 */
#include "game/catcher/cube_spawner.h"

#include "engine/game_time.h"
#include "engine/scene.h"

namespace game {

using engine::GameObject;
using engine::Quat;
using engine::Vec3;

GameObject* dropUnderContainer(GameObject& holder, const GameObject& original, Vec3 position, Quat rotation) {
  GameObject* copy = holder.scene().instantiate(original, position, rotation);
  if (copy == nullptr) {
    return nullptr;
  }
  if (GameObject* container = holder.child(0)) {
    copy->setParent(container, true);
  }
  return copy;
}

GameObject* placeDrop(GameObject& holder, const GameObject& original, const Drop& drop) {
  const Vec3 point = holder.position();
  const Quat rotation = holder.rotation() * Quat::fromEuler(drop.angles);
  return dropUnderContainer(holder, original, {point.x + drop.offset, point.y, point.z}, rotation);
}

void CubeSpawner::play() {
  speedTimer = 1.0f;
}

std::optional<Drop> CubeSpawner::nextDrop(float deltaTime, engine::Random& random) {
  spawnTimer -= deltaTime;
  if (!(spawnTimer < 0.0f)) {
    return std::nullopt;
  }
  // Set, not added: the overshoot past zero is dropped, so every interval lasts whole frames.
  speedTimer -= 0.01f;
  // After play() the intervals set here run 0.99, 0.98 and so on.
  spawnTimer = speedTimer;

  Drop drop;
  if (dropChest) {
    dropChest = false;
    drop.kind = Drop::Kind::ChestCube;
    drop.angles = kChestCubeAngles;
    return drop;
  }
  drop.offset = random.range(-kPumpkinSpread, kPumpkinSpread);
  const int x = random.range(0, 360);
  const int y = random.range(0, 360);
  const int z = random.range(0, 360);
  drop.angles = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  // The upper bound is excluded, so this is a 1 in 49 chance, and chestDropped stops further draws
  // until it is reset.
  if (!chestDropped && random.range(1, 50) == 1) {
    dropChest = true;
    chestDropped = true;
  }
  return drop;
}

void CubeSpawner::update() {
  const std::optional<Drop> drop = nextDrop(time().deltaTime(), random());
  if (!drop) {
    return;
  }
  const GameObject* original = drop->kind == Drop::Kind::ChestCube ? ChestCube : Pumpkin;
  if (original != nullptr) {
    placeDrop(gameObject(), *original, *drop);
  }
}

}  // namespace game
