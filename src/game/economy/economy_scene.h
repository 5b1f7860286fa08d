#pragma once
// The scene objects an economy is shown on, as one plain struct of references that the scene
// content fills when it builds the scene. Both controllers own one (as a base, beside their
// Economy). Every reference may be null: the tutorial's scene has no settings, store, ads or
// free gem, and the shared steps skip what is missing.

#include "game/levels.h"

namespace engine {
class AudioMixer;
class GameObject;
class RigidBody;
class Slider;
class Sound;
class Text;
struct Material;
}  // namespace engine

namespace game {

struct EconomyScene {
  engine::AudioMixer* Mixer = nullptr;
  engine::Sound* SpecialScoreSound = nullptr;
  engine::Sound* ScoreSound = nullptr;
  engine::Sound* CoinSound = nullptr;
  engine::Sound* UpgradeSound = nullptr;
  engine::Sound* GameOverSound = nullptr;
  engine::Sound* ChestOpenSound = nullptr;
  PerLevel<engine::GameObject*> LevelPanels{};    // row, with a button
  PerLevel<engine::GameObject*> Vehicles{};       // button + animator ("Ride", "RideBack")
  PerLevel<engine::GameObject*> BoostPanels{};    // booster controls
  PerLevel<engine::GameObject*> UpgradePanels{};  // upgrade controls
  PerLevel<engine::GameObject*> LimitTexts{};     // sell-limit label
  PerLevel<engine::GameObject*> LockPanels{};     // lock cover; child(0)->child(0) has the price label
  engine::GameObject* PlayerBall = nullptr;       // has a rigid body
  engine::GameObject* CubeHolder = nullptr;       // carries the spawner; parent of "Cubes"
  engine::GameObject* CandyGame = nullptr;        // the play field, shown during a candy game
  engine::GameObject* GamePanel = nullptr;        // the economy screen
  engine::GameObject* ChestPanel = nullptr;
  engine::GameObject* ChestTextsPanel = nullptr;       // child(0)->child(0): type, child(1)->child(0): income
  engine::GameObject* SettingsPanel = nullptr;         // game scene only
  engine::GameObject* StorePanel = nullptr;            // game scene only
  engine::GameObject* MusicTick = nullptr;             // game scene only
  engine::GameObject* SoundTick = nullptr;             // game scene only
  engine::GameObject* Chest = nullptr;                 // animator ("OpenChest", "CloseChest"), >= 3 children
  engine::GameObject* ChestAdButton = nullptr;         // game scene only
  engine::GameObject* OfflineIncomeAdPanel = nullptr;  // game scene only; child(0)->child(0) the message
  engine::GameObject* VideoAdButton = nullptr;         // the free-gem button; game scene only
  engine::GameObject* LoadingPanel = nullptr;
  engine::GameObject* StatsPanel = nullptr;       // child(0)->child(0)->child(0) is the page strip
  engine::GameObject* StatsSlidePanel = nullptr;  // child 0 overall page, child i + 1 level i
  engine::GameObject* AlertPanel = nullptr;       // child(0)->child(0) has the message label
  engine::Slider* EnergyBar = nullptr;
  engine::Text* EnergyTimerText = nullptr;
  engine::Text* GemText = nullptr;
  engine::Text* CoinText = nullptr;
  engine::Text* CandyText = nullptr;
  engine::Text* CandyScore = nullptr;
  engine::Text* IncomeText = nullptr;
  engine::Text* FreeGemAdTimerText = nullptr;  // game scene only
  engine::Material* PlayerMaterial = nullptr;  // the ball's own material instance
  engine::RigidBody* playerRB = nullptr;       // the ball's body, fetched when a candy game starts
};

}  // namespace game
