/*
 * Sorts contacts by the touched object's tag, queues that object's destruction and passes the
 * outcome to a plain function pointer; the two behaviours only supply their scene and stored
 * pointer.
 */
#include "game/catcher/collisions.h"

#include "engine/scene.h"

namespace game {

void handleBallContact(engine::Scene& scene, const engine::Collision& collision, ScoreReport score) {
  const char* type = nullptr;
  if (collision.tag == "Pumpkin") {
    type = "Score";
  } else if (collision.tag == "Chest") {
    type = "SpecialScore";
  } else {
    return;
  }
  scene.destroy(collision.gameObject);
  // A null report still leaves the object removed; only the signal is skipped.
  if (score != nullptr) {
    score(type);
  }
}

void handleGroundContact(engine::Scene& scene, const engine::Collision& collision, LossReport lost) {
  const bool fallen = collision.tag == "Pumpkin" || collision.tag == "Chest";
  // Candy gets past this test without counting as fallen, so it is removed but loses nothing.
  if (!fallen && collision.tag != "Candy") {
    return;
  }
  scene.destroy(collision.gameObject);
  if (fallen && lost != nullptr) {
    lost();
  }
}

void PlayerCollision::onCollisionBegin(const engine::Collision& collision) {
  handleBallContact(scene(), collision, score_);
}

void GroundCollision::onCollisionBegin(const engine::Collision& collision) {
  handleGroundContact(scene(), collision, lost_);
}

}  // namespace game
