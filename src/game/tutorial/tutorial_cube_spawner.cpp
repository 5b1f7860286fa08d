/*
 * Decides what the tutorial drops and when: nextDrop runs the timer and the script, and update
 * places the result. chestDropRate holds the script's position between calls.
 */
#include "game/tutorial/tutorial_cube_spawner.h"

#include "engine/game_time.h"
#include "game/tutorial/tutorial_handler.h"

namespace game {

namespace {

Drop pumpkin(float offset, engine::Random& random) {
  Drop drop;
  drop.offset = offset;
  const int x = random.range(0, 360);
  const int y = random.range(0, 360);
  const int z = random.range(0, 360);
  drop.angles = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  return drop;
}

Drop chestCube() {
  Drop drop;
  drop.kind = Drop::Kind::ChestCube;
  drop.angles = kChestCubeAngles;
  return drop;
}

}  // namespace

std::optional<Drop> TutorialCubeSpawner::nextDrop(float deltaTime, int stage, engine::Random& random) {
  spawnTimer -= deltaTime;
  if (!(spawnTimer < 0.0f)) {
    return std::nullopt;
  }
  spawnTimer = speedTimer;  // the overshoot is dropped

  // Tested before the stage, so a due cube falls in any stage. Moving on to 6 keeps it from
  // repeating.
  if (chestDropRate == 5) {
    chestDropRate = 6;
    return chestCube();
  }
  if (stage == 1) {
    // The scripted pair: a pumpkin straight down, then (above) the chest cube; then nothing.
    if (chestDropRate != 0) {
      return std::nullopt;
    }
    chestDropRate = 5;
    return pumpkin(0.0f, random);
  }
  const float offset = random.range(-kPumpkinSpread, kPumpkinSpread);
  Drop drop = pumpkin(offset, random);
  // Counting from 0, five pumpkins bring this to 5 and the sixth drop is the cube; at 6 it stays
  // put and only pumpkins follow.
  if (chestDropRate <= 4) {
    chestDropRate += 1;
  }
  return drop;
}

void TutorialCubeSpawner::update() {
  const std::optional<Drop> drop = nextDrop(time().deltaTime(), TutorialHandler::tutorialStage, random());
  if (!drop) {
    return;
  }
  const engine::GameObject* original = drop->kind == Drop::Kind::ChestCube ? ChestCube : Pumpkin;
  // Without a template the drop is skipped, yet the script has already advanced.
  if (original != nullptr) {
    placeDrop(gameObject(), *original, *drop);
  }
}

}  // namespace game
