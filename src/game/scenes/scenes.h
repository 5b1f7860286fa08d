#pragma once
// The scenes of the game by name, registered with the engine's scene manager.

#include "engine/scene_manager.h"
#include "game/scene_names.h"
#include "game/services.h"

namespace game {

// `services` must outlive every scene built from these registrations.
void registerScenes(engine::SceneManager& scenes, Services& services);

}  // namespace game
