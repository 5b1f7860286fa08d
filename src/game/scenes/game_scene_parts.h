#pragma once
// The parts of "GameScene" built in their own files; buildGameScene calls them in tree order,
// which is also the UI's drawing order (later parts are drawn on top).

#include "engine/scene.h"
#include "game/services.h"

namespace game {

// Each part serves both controllers that run this economy: GameHandler and TutorialHandler
// (instantiated for both in the part's .cpp). The tutorial's controller has no ads, settings or
// store, so the parts leave out the controls that would need them.
template <class Handler>
concept WithAdsAndSettings = requires(Handler& h) {
  h.toVideo();
  h.toSettings();
  h.toStore();
};

// The scene's first object, `name`, carrying the controller (given the engine's mixer) and the
// camera script, with the camera on the play field; then the sounds and the world for it.
template <class Handler>
Handler& buildControllerAndWorld(engine::Scene& scene, Services& services, const char* name);
// The sound objects of the candy game and the economy, and the background music.
template <class Handler>
void buildSounds(engine::Scene& scene, Handler& handler);
// The world side: the play field's empty containers (CandyGame, CubeHolder, PlayerBall) and the
// 3D chest.
template <class Handler>
void buildWorld(engine::Scene& scene, Handler& handler);
// GamePanel: the resource header, the buttons and the scrollable list of ten level rows.
template <class Handler>
void buildEconomyScreen(engine::Scene& scene, Handler& handler);
// The candy game's score, the chest screen, the offline-income offer, statistics, settings,
// store, alert and the loading cover.
template <class Handler>
void buildOverlays(engine::Scene& scene, Handler& handler);

}  // namespace game
