#pragma once
// The scenes of the game by name, registered with the engine's scene manager.

#include "engine/scene_manager.h"
#include "game/persistence/live_tuning.h"
#include "game/scene_names.h"
#include "game/services.h"
#include "game/tuning.h"

namespace game {

// `services` must outlive every scene built from these registrations. The game scene's economy
// follows `tuning` (the game's own values unless a balance run hands in others).
void registerScenes(engine::SceneManager& scenes, Services& services, EconomyTuning tuning = {});
// The same with the game scene following the session's live tuning (`live` must outlive the
// scenes too): fixed the first time the game scene is built for a signed-in player.
void registerScenes(engine::SceneManager& scenes, Services& services, LiveTuning& live);

}  // namespace game
