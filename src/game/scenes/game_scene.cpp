#include "game/scenes/game_scene.h"

namespace game {

// Placeholder until the economy screen lands: an empty scene.
void buildGameScene(engine::Scene& /*scene*/, Services& /*services*/) {}

}  // namespace game
