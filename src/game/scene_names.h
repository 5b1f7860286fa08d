#pragma once
// The scenes by the names they are loaded by.

namespace game {

inline constexpr const char* kMenuScene = "MenuScene";
inline constexpr const char* kGameScene = "GameScene";
inline constexpr const char* kTutorialScene = "TutorialScene";
// The application starts here; no operation loads it again.
inline constexpr const char* kFirstScene = kMenuScene;

}  // namespace game
