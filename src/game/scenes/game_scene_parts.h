#pragma once
// The parts of "GameScene" built in their own files; buildGameScene calls them in tree order,
// which is also the UI's drawing order (later parts are drawn on top). The tutorial's scene is
// built from the same parts for its own controller; it has no ads, settings or store, so it asks
// for the parts without them (`withAdsAndSettings` false). Every button is bound through the
// controller's registration list.

#include "engine/scene.h"
#include "game/economy/economy_controller.h"

namespace game {

// The controller's object gets the camera script, the camera goes on the play field, and the
// controller the engine's mixer; then the sounds and the world for it.
void buildControllerAndWorld(engine::Scene& scene, EconomyController& handler);
// The sound objects of the candy game and the economy, and the background music.
void buildSounds(engine::Scene& scene, EconomyController& handler);
// The world side: the play field's empty containers (CandyGame, CubeHolder, PlayerBall) and the
// 3D chest.
void buildWorld(engine::Scene& scene, EconomyController& handler);
// GamePanel: the resource header, the buttons and the scrollable list of the level rows.
void buildEconomyScreen(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings);
// The candy game's score, the chest screen, the offline-income offer, statistics, settings,
// store, alert and the loading cover.
void buildOverlays(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings);
// Both of the above, in drawing order.
void buildScreens(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings);

}  // namespace game
