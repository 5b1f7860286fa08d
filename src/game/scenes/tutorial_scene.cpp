#include "game/scenes/tutorial_scene.h"

namespace game {

// Placeholder until the tutorial lands: an empty scene.
void buildTutorialScene(engine::Scene& /*scene*/, Services& /*services*/) {}

}  // namespace game
