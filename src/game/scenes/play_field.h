#pragma once
// The candy game's play field in "GameScene": ball, ground, walls, the spawner on CubeHolder and
// the falling-object templates. buildGameScene creates the containers `CandyGame` (inactive, world
// root), `CubeHolder` and `PlayerBall` under it, sets the handler's references to them, and then
// calls buildPlayField to fill them. The pieces are separate so the tutorial's field can be the
// same one with its own spawner and reports.
//
// Layout, in world units: the candy game's camera sits at (-25, 1, -10), orthographic, and shows
// 6 units across (the camera fit keeps that width on any screen) and 10 or more up. Everything
// that takes part in the game lives in the plane z = -1; bodies are locked to it. The walls stand
// just outside the view, the ground's top edge shows at the bottom, and the drop point is a unit
// above the top edge of a 0.6 screen so objects fall in from off screen. A phone taller than that
// sees more above and below the same field (its backdrop and ground reach further); the drop
// point stays where it is, so a candy game falls and ends as on any other screen.

#include "engine/math_types.h"
#include "engine/scene.h"
#include "game/catcher/candy_game.h"
#include "game/catcher/collisions.h"

namespace engine {
struct Material;
}

namespace game {

class GameHandler;

inline constexpr engine::Vec3 kDropPoint{-25.0f, 7.0f, -1.0f};
inline constexpr float kFieldLeft = -28.0f;  // inner faces of the side walls
inline constexpr float kFieldRight = -22.0f;
inline constexpr float kGroundTop = -3.6f;
inline constexpr float kBallRadius = 0.55f;
inline constexpr float kPumpkinRadius = 0.4f;
inline constexpr float kChestCubeSize = 0.8f;
inline constexpr float kFieldGravity = -9.81f;

// The containers the scene builder made.
struct PlayFieldObjects {
  engine::GameObject* candyGame = nullptr;   // world root, inactive between candy games
  engine::GameObject* cubeHolder = nullptr;  // the drop point; its first child is "Cubes" in a game
  engine::GameObject* playerBall = nullptr;
};

// The falling-object templates (outside the live tree).
struct FallingTemplates {
  engine::GameObject* pumpkin = nullptr;    // tag "Pumpkin", with a CandySpawner
  engine::GameObject* chestCube = nullptr;  // tag "Chest", with a CandySpawner
  engine::GameObject* candies = nullptr;    // one burst: eight pieces tagged "Candy"
};

// The field without its collision handlers: the ball's body and look, ground, walls, the drop
// point's place and the scene's gravity.
struct FieldGeometry {
  engine::Material* ballMaterial = nullptr;  // the ball's own material instance
  engine::GameObject* ground = nullptr;      // where a handler for objects reaching the ground goes
};
FieldGeometry buildFieldGeometry(engine::Scene& scene, const PlayFieldObjects& field);
// The field with the game scene's handlers on ball and ground, reporting to `score` / `lost`.
// Answers the ball's own material instance.
engine::Material* buildFieldBody(engine::Scene& scene, const PlayFieldObjects& field, ScoreReport score,
                                 LossReport lost);
FallingTemplates makeFallingTemplates(engine::Scene& scene);
// Fills handler.CandyGame / CubeHolder / PlayerBall with the field's content, puts a CubeSpawner
// on CubeHolder and sets handler.PlayerMaterial to the ball's material.
void buildPlayField(engine::Scene& scene, GameHandler& handler);

}  // namespace game
