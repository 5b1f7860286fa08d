#pragma once
// The scenes of the game by name, registered with the engine's scene manager.

#include "engine/scene_manager.h"
#include "game/scene_names.h"
#include "game/services.h"
#include "game/tuning.h"

namespace game {

// `services` must outlive every scene built from these registrations. The game scene's economy
// follows `tuning` (the game's own values unless a balance run hands in others).
void registerScenes(engine::SceneManager& scenes, Services& services, EconomyTuning tuning = {});

}  // namespace game
