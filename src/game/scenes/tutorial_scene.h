#pragma once
// "TutorialScene": the game scene's screens with the ten scripted hints and the tutorial's own
// spawner, driven by the TutorialHandler.

#include "engine/scene.h"
#include "game/services.h"

namespace game {

void buildTutorialScene(engine::Scene& scene, Services& services);

}  // namespace game
