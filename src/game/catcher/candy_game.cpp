// Placeholder until the candy game lands: the operations exist and do nothing.
#include <string>

#include "game/economy/game_handler.h"

namespace game {

void GameHandler::play() {}
void GameHandler::playerScore(const std::string& /*type*/) {}
void GameHandler::gameOver() {}
void GameHandler::candyGameFrame() {}
void GameHandler::steerBall() {}
void GameHandler::dumpCandyGameFields(nlohmann::ordered_json& /*fields*/) const {}

}  // namespace game
