#pragma once
// The scenes of the game by name, registered with the engine's scene manager.

#include "engine/scene_manager.h"
#include "game/services.h"

namespace game {

inline constexpr const char* kMenuScene = "MenuScene";
inline constexpr const char* kGameScene = "GameScene";
inline constexpr const char* kTutorialScene = "TutorialScene";
// The application starts here; no operation loads it again.
inline constexpr const char* kFirstScene = kMenuScene;

// `services` must outlive every scene built from these registrations.
void registerScenes(engine::SceneManager& scenes, Services& services);

}  // namespace game
