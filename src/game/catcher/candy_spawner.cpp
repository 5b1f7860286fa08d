/*
 * Answers the ball's touch by instantiating bursts from the Candies template, scheduling each
 * one's destruction, starting its animation and colouring its pieces.
 */
#include "game/catcher/candy_spawner.h"

#include <cstddef>

#include "engine/animator.h"
#include "engine/renderer.h"
#include "engine/scene.h"

namespace game {

engine::Color randomCandyColor(engine::Random& random) {
  // Equal lower and upper bounds pin saturation and alpha at 1.
  return random.colorHSV(0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 1.0f, 1.0f);
}

void CandySpawner::onCollisionBegin(const engine::Collision& collision) {
  if (collision.tag != "Player" || Candies == nullptr) {
    return;
  }
  // The larger count matches the size of candies, so the index below stays in range.
  const int bursts = gameObject().compareTag("Chest") ? 5 : 1;
  engine::Scene& here = scene();
  for (int i = 0; i < bursts; ++i) {
    // At the top of the scene, not in the game's container: a burst outlives the game's end.
    engine::GameObject* burst = here.instantiate(*Candies, gameObject().position(), engine::Quat::identity());
    candies[static_cast<std::size_t>(i)] = burst;
    if (burst == nullptr) {
      continue;
    }
    here.destroy(burst, kBurstLife);
    if (auto* animator = burst->getComponent<engine::Animator>()) {
      animator->play(kBurstState);
    }
    for (std::size_t piece = 0; piece < static_cast<std::size_t>(kBurstPieces); ++piece) {
      engine::GameObject* child = burst->child(piece);
      // A missing child or renderer is skipped, and each piece draws its own colour, so one burst
      // mixes hues.
      engine::Renderer* renderer = child ? child->getComponent<engine::Renderer>() : nullptr;
      if (renderer != nullptr) {
        renderer->material().color = randomCandyColor(random());
      }
    }
  }
}

}  // namespace game
