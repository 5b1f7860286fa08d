/*
 * Passes ball and ground contacts to the shared catcher rules, along with the TutorialHandler
 * report that should receive the score or loss.
 */
#include "game/tutorial/tutorial_collisions.h"

#include "game/catcher/collisions.h"
#include "game/tutorial/tutorial_handler.h"

namespace game {

void TutorialPlayerCollision::onCollisionBegin(const engine::Collision& collision) {
  handleBallContact(scene(), collision, &TutorialHandler::playerScore);
}

void TutorialGroundCollision::onCollisionBegin(const engine::Collision& collision) {
  handleGroundContact(scene(), collision, &TutorialHandler::gameOver);
}

}  // namespace game
