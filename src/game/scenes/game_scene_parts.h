#pragma once
// The parts of "GameScene" built in their own files; buildGameScene calls them in tree order,
// which is also the UI's drawing order (later parts are drawn on top).

#include "engine/scene.h"

namespace game {

class GameHandler;

// GamePanel: the resource header, the buttons and the scrollable list of ten level rows.
void buildEconomyScreen(engine::Scene& scene, GameHandler& handler);
// The candy game's score, the chest screen, the offline-income offer, statistics, settings,
// store, alert and the loading cover.
void buildOverlays(engine::Scene& scene, GameHandler& handler);

}  // namespace game
