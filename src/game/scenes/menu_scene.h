#pragma once

#include "engine/scene.h"
#include "game/services.h"

namespace game {

// The first scene: title, coin total and the way into the game.
void buildMenuScene(engine::Scene& scene, Services& services);

}  // namespace game
