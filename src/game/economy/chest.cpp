// Placeholder until the chest lands: opening it and the reward grants do nothing.
#include "game/economy/game_handler.h"

namespace game {

void GameHandler::openChest() {}
void GameHandler::chestIncome10x() {}
void GameHandler::freeGem() {}
void GameHandler::offlineIncome10x() {}

}  // namespace game
