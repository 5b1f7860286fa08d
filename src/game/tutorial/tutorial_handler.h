#pragma once
// TutorialHandler: the tutorial scene's controller. It runs the game scene's economy and candy
// game on a fixed starting economy (no cloud, no ads, no statistics, no audio settings, no free
// gem, no offline income) and walks the player through ten hints, performing the level
// operations for them at the scripted stages. Where it behaves as GameHandler it calls the same
// shared steps (economy/economy_steps.h, economy/economy_dump.h, catcher/candy_game_steps.h,
// catcher/steering.h, catcher/collisions.h).
//
// Nothing the player earns here is kept: the economy lives in this object and starts again from
// the fixed values at every visit. Only `tutorialStage` and the candy game signals are class-wide,
// as the tutorial's spawner and collision handlers need them; the scene start resets them too.

#include <array>
#include <string>

#include "engine/math_types.h"
#include "engine/routine.h"
#include "game/scene_controller.h"
#include "game/services.h"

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

class TutorialHandler final : public SceneController {
 public:
  template <class T>
  using PerLevel = std::array<T, 10>;

  // --- Constants -------------------------------------------------------------------------------
  static constexpr float boosterBonus = 10.0f;
  static constexpr float incomeTime = 60.0f;
  static constexpr float energyRegenTime = 180.0f;
  static constexpr float moveSpeed = 300.0f;
  static constexpr int maxLevel = 10;
  static constexpr int candyPrice = 2;  // twice the game's: a sale pays 2 a candy, a booster 20
  static constexpr float maxEnergy = 10.0f;
  static constexpr float boosterTripMargin = 3.0f;
  static constexpr float statsPageHeight = 315.0f;
  static constexpr int hintCount = 10;
  static constexpr float endHintDelay = 5.0f;  // game seconds from the unlock to the last hint

  // --- Class-wide signals ----------------------------------------------------------------------
  static inline bool chestDropped = false;  // a chest cube was caught in this candy game
  static inline int tutorialStage = 0;      // read by the frame routine, openChest and the spawner

  explicit TutorialHandler(Services& services);

  // --- Engine calls ----------------------------------------------------------------------------
  void start() override;
  void update() override;
  void fixedUpdate() override;  // the steering, before each physics step

  // --- Driver glue -----------------------------------------------------------------------------
  const char* controllerName() const override { return "TutorialHandler"; }
  const char* typeName() const override { return "TutorialHandler"; }
  void dumpFields(nlohmann::ordered_json& fields) const override;
  const OperationTable& operations() const override { return operations_; }

  // --- The course ------------------------------------------------------------------------------
  // Moves to `stage` (any value) and performs that stage's step; values outside 0 to 9 only set it.
  void tutorialCounter(int stage);
  // Stores "tutorialCompleted" = 1 and loads the game scene; nothing else is kept.
  void skipTutorial();

  // --- As in the game scene, on this economy ---------------------------------------------------
  void play();
  void transport(int level);
  void upgrade(int level);
  void boost(int level);
  void unlockLevel(int level);  // the lowest locked level only, as in the game scene
  void openChest();
  void toStats(int level);  // the level pages only; there is no overall page here
  void closeStatsButton();
  void closeAlert();
  static void playerScore(const std::string& type);  // "Score" or "SpecialScore"
  static void gameOver();

  // The level screen's unlock offer waits for the economy; here it is ready from the start.
  bool recordLoaded() const { return true; }

  // --- Scene references (set by the scene content) ---------------------------------------------
  engine::AudioMixer* Mixer = nullptr;  // present in the scene; no audio setting is applied here
  engine::Sound* SpecialScoreSound = nullptr;
  engine::Sound* ScoreSound = nullptr;
  engine::Sound* CoinSound = nullptr;
  engine::Sound* UpgradeSound = nullptr;
  engine::Sound* GameOverSound = nullptr;
  engine::Sound* ChestOpenSound = nullptr;
  PerLevel<engine::GameObject*> LevelPanels{};
  PerLevel<engine::GameObject*> Vehicles{};
  PerLevel<engine::GameObject*> BoostPanels{};
  PerLevel<engine::GameObject*> UpgradePanels{};
  PerLevel<engine::GameObject*> LimitTexts{};
  PerLevel<engine::GameObject*> LockPanels{};
  engine::GameObject* PlayerBall = nullptr;
  engine::GameObject* CubeHolder = nullptr;
  engine::GameObject* CandyGame = nullptr;
  engine::GameObject* GamePanel = nullptr;
  engine::GameObject* ChestPanel = nullptr;
  engine::GameObject* ChestTextsPanel = nullptr;
  engine::GameObject* Chest = nullptr;
  engine::GameObject* LoadingPanel = nullptr;
  engine::GameObject* StatsPanel = nullptr;
  engine::GameObject* StatsSlidePanel = nullptr;
  engine::GameObject* AlertPanel = nullptr;
  engine::Slider* EnergyBar = nullptr;
  engine::Text* EnergyTimerText = nullptr;
  engine::Text* GemText = nullptr;
  engine::Text* CoinText = nullptr;
  engine::Text* CandyText = nullptr;
  engine::Text* CandyScore = nullptr;
  engine::Text* IncomeText = nullptr;
  engine::Material* PlayerMaterial = nullptr;

  // --- Economy state ---------------------------------------------------------------------------
  const PerLevel<float> transportRegenTimes{5, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  engine::Vec3 touchPosition;
  engine::Vec2 direction;
  engine::RigidBody* playerRB = nullptr;
  std::string chestType;
  PerLevel<double> levelPrices{};
  PerLevel<double> incomes{};
  PerLevel<double> sellLimits{};
  PerLevel<double> boosterPrices{};
  double coin = 0;
  double candy = 0;
  double candiesToSell = 0;
  double gem = 0;
  double income = 0;
  double chestIncome = 0;
  PerLevel<float> levelUpgrades{};
  PerLevel<float> transportRegenTimers{};
  float level = 0;
  float energyRegenTimer = 0;
  float energy = 0;
  float incomeTimer = 0;
  PerLevel<bool> levelBoosters{};
  PerLevel<bool> isTransportRegen{};
  bool isEnergyRegen = false;
  bool isPlaying = false;
  bool isOpen = false;
  PerLevel<engine::GameObject*> TutorialUI{};  // the hints 0 to 9

 private:
  // The tutorial's own candy game signals; only playerScore / gameOver write them.
  static inline double crushedCandies = 0;
  static inline bool candyCrushed = false;
  static inline bool isGameOver = false;

  engine::Routine endTutorial();
  void candyGameFrame();
  void steerBall();
  void showHint(int n, bool shown);
  void buildOperations();

  Services& services_;
  OperationTable operations_;
};

}  // namespace game
