#pragma once
// "GameScene": the economy screen, the panels, the play field and the chest screen, with the
// GameHandler that drives them.

#include "engine/scene.h"
#include "game/services.h"
#include "game/tuning.h"

namespace game {

void buildGameScene(engine::Scene& scene, Services& services, const EconomyTuning& tuning = {});

}  // namespace game
