// Placeholder until the candy game's play field lands: the containers exist (game_scene.cpp makes
// them) but hold nothing yet.
#include "game/scenes/play_field.h"

namespace game {

void buildPlayField(engine::Scene& /*scene*/, GameHandler& /*handler*/) {}

}  // namespace game
