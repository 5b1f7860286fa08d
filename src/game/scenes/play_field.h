#pragma once
// The candy game's play field in "GameScene": ball, ground, walls, the spawner on CubeHolder, the
// falling-object templates and the 3D chest's look. buildGameScene creates the containers
// `CandyGame` (inactive, world root), `CubeHolder` and `PlayerBall` under it, and the `Chest`
// object with its clips, sets the handler's references to them, and then calls this to fill them.

#include "engine/scene.h"

namespace game {

class GameHandler;

// Fills handler.CandyGame / CubeHolder / PlayerBall with the field's content and sets
// handler.PlayerMaterial to the ball renderer's material.
void buildPlayField(engine::Scene& scene, GameHandler& handler);

}  // namespace game
