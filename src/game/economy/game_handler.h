#pragma once
// GameHandler: the game scene's controller. It owns the player's whole economy while the scene is
// open (resources, the ten per-level tables, timers, flags, statistics), the references to the
// scene content it drives, the ad slots and the cloud record's hand-off.
//
// Its work is split over several files, one job each:
//   game_handler.cpp      creation, start-up, the save step, cloud load/save, pause/quit, driver glue
//   economy_clock.cpp     the frame routine: the one-time rebuild and the clocks
//   level_operations.cpp  transport, upgrade, boost, unlockLevel
//   statistics_panel.cpp  toStats
//   panels.cpp            overlay panels, the alert, audio toggles, rating, tutorial
//   chest.cpp             openChest and the three reward grants
//   ../catcher/           play, playerScore, gameOver, the candy game's frame work, the steering
//
// Threads. Everything here runs on the engine's main thread except the cloud read's completion,
// which runs on the cloud client's worker. That completion never touches this object: it fills
// the shared RecordInbox (cloud_save.h) and raises its `start` flag with release ordering; the
// frame routine loads `start` with acquire ordering and only then copies the record into the
// fields below, so the record is applied on the main thread and a scene left before the read
// ends leaves nothing dangling.
//
// Levels are numbered by a zero-based index i from 0 to 9; the player has unlocked levels 0 to
// `level` - 1. Resource amounts are doubles of whole units that grow far past 64-bit integers;
// timers are float seconds counting down; moments are Unix seconds (UTC).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/math_types.h"
#include "game/ads/ad_slots.h"
#include "game/persistence/cloud_retry.h"
#include "game/persistence/cloud_save.h"
#include "game/persistence/player_data.h"
#include "game/scene_controller.h"
#include "game/services.h"
#include "platform/cloud/database_reference.h"
#include "platform/cloud/user.h"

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

class GameHandler final : public SceneController {
 public:
  template <class T>
  using PerLevel = std::array<T, 10>;

  // --- Constants -------------------------------------------------------------------------------
  static constexpr float boosterBonus = 10.0f;      // a boosted load sells at candyPrice x this
  static constexpr float incomeTime = 60.0f;        // seconds between income payments
  static constexpr float energyRegenTime = 180.0f;  // seconds for one unit of energy
  static constexpr float moveSpeed = 300.0f;        // ball speed factor, world units per second
  static constexpr float freeGemAdTime = 3600.0f;   // seconds between two free gems
  static constexpr int maxLevel = 10;               // number of levels; length of every per-level array
  static constexpr int candyPrice = 1;              // coins per candy in an ordinary sale
  static constexpr float maxEnergy = 10.0f;         // energy cap; the bar shows energy / maxEnergy
  static constexpr float boosterTripMargin = 3.0f;  // a booster ends a trip only with more left than this
  static constexpr int awayIncomeDivisor = 24;      // away income = income / 24 per whole minute
  static constexpr std::int64_t offlinePanelMinutes = 6;  // shortest absence that shows the offer
  static constexpr float statsPageHeight = 315.0f;        // statistics pages are this far apart

  // --- Candy game signals (class-wide) ----------------------------------------------------------
  // Written by the collision handlers through playerScore / gameOver, read and cleared by the
  // frame routine; they keep their values across scenes and `play` resets them. One set per thread
  // that runs a game: the game has one such thread, the balance simulator runs players side by side.
  static inline thread_local double crushedCandies = 0;  // units caught: 1 per pumpkin, 50 per chest cube
  static inline thread_local bool chestDropped = false;  // a chest cube was caught in this candy game
  static inline thread_local bool candyCrushed = false;  // a catch was reported since last looked
  static inline thread_local bool isGameOver = false;    // a pumpkin or chest cube touched the ground

  explicit GameHandler(Services& services);
  ~GameHandler() override;
  GameHandler(const GameHandler&) = delete;
  GameHandler& operator=(const GameHandler&) = delete;

  // --- Engine calls ------------------------------------------------------------------------------
  void start() override;        // start-up, once, before the first frame
  void update() override;       // the frame routine
  void fixedUpdate() override;  // the steering, before each physics step
  // Both directions save; a resume first catches up the time spent in the background.
  void onApplicationPause(bool paused) override;
  void onApplicationQuit() override;

  // --- Driver glue (SceneController) -------------------------------------------------------------
  const char* controllerName() const override { return "GameHandler"; }
  const char* typeName() const override { return "GameHandler"; }
  void dumpFields(nlohmann::ordered_json& fields) const override;
  const OperationTable& operations() const override { return operations_; }

  // --- Level operations (bound to the level rows) ------------------------------------------------
  // `level` is the level index 0 to 9 (not the count of unlocked levels); others are ignored.
  void transport(int level);
  void upgrade(int level);
  void boost(int level);
  // Only the lowest locked level (index == `level` field) can be unlocked; others are ignored.
  void unlockLevel(int level);

  // --- Statistics panel ------------------------------------------------------------------------
  // Fills every page of the unlocked levels and scrolls to page `level` (0 = overall, i + 1 = level i).
  void toStats(int level);

  // --- Panels, alert, audio toggles --------------------------------------------------------------
  void toScoreBoard();
  void toStoreRating();
  void toSettings();
  void toStore();
  void closeSettingsButton();
  void closeStatsButton();
  void closeStoreButton();
  void closeAlert();
  void onMusicButtonPressed();
  void onSoundButtonPressed();
  void onTutorialButtonPresed();

  // --- Candy game (catcher/) -------------------------------------------------------------------
  void play();
  static void playerScore(const std::string& type);  // "Score" or "SpecialScore"
  static void gameOver();

  // --- Chest and rewarded buttons ----------------------------------------------------------------
  void openChest();  // first press opens the chest, the next closes it
  void toVideo();    // the free-gem button
  void chestAdButtonPressed();
  void offlineIncomeAdButtonPressed();
  void offlineIncomeAdButtonClose();

  // --- Cloud load and save ---------------------------------------------------------------------
  // Starts the read of "users" / uid; returns at once. The completion fills the inbox.
  void loadData(const std::string& uid);
  // Writes the record built from the fields to "users" / uid. Does not stamp the save fields
  // (the save step does) and writes nothing before the record of this visit has been applied.
  void saveDataJSON(const std::string& uid);

  // --- Services and slots ------------------------------------------------------------------------
  Services& services() const { return services_; }
  AdSlots& ads() { return *adSlots_; }
  const AdSlots& ads() const { return *adSlots_; }
  // `start`: the record has arrived and the next frame must rebuild. Any thread may read it.
  bool startPending() const { return inbox_->start.load(std::memory_order_acquire); }
  // The record of this visit has been applied; until then no save writes.
  bool recordLoaded() const { return recordLoaded_; }

  // --- Scene references (set by the scene content) ---------------------------------------------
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
  engine::GameObject* ChestTextsPanel = nullptr;  // child(0)->child(0): type, child(1)->child(0): income
  engine::GameObject* SettingsPanel = nullptr;
  engine::GameObject* StorePanel = nullptr;
  engine::GameObject* MusicTick = nullptr;
  engine::GameObject* SoundTick = nullptr;
  engine::GameObject* Chest = nullptr;  // animator ("OpenChest", "CloseChest"), >= 3 children
  engine::GameObject* ChestAdButton = nullptr;
  engine::GameObject* OfflineIncomeAdPanel = nullptr;  // child(0)->child(0) has the message label
  engine::GameObject* VideoAdButton = nullptr;         // the free-gem button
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
  engine::Text* FreeGemAdTimerText = nullptr;
  engine::Material* PlayerMaterial = nullptr;  // the ball's own material instance

  // --- Cloud ---------------------------------------------------------------------------------
  platform::cloud::Auth* auth = nullptr;                                // the default instance
  std::optional<platform::cloud::User> user;                            // signed in at start-up
  std::optional<platform::cloud::DatabaseReference> databaseReference;  // of the latest save
  std::string userID;

  // --- Economy state ---------------------------------------------------------------------------
  const PerLevel<float> transportRegenTimes{5, 10, 20, 30, 40, 50, 60, 70, 80, 90};  // trip seconds
  engine::Vec3 touchPosition;             // latest steering target, world coordinates
  engine::Vec2 direction;                 // latest steering direction (planar part of the unit vector)
  engine::RigidBody* playerRB = nullptr;  // the ball's body, fetched by play
  std::string chestType;                  // "BRONZE", "SILVER" or "GOLD"
  PerLevel<double> levelPrices{};         // unlock price and base of the sell limit
  PerLevel<double> incomes{};             // coins per minute of each level
  PerLevel<double> sellLimits{};          // candy carried by one trip
  PerLevel<double> boosterPrices{};       // gems
  double coin = 0;
  double candy = 0;
  double candiesToSell = 0;  // the load of the latest sale
  double gem = 0;
  double income = 0;         // coins per minute over the unlocked levels
  double offlineIncome = 0;  // coins credited for the time away
  double chestIncome = 0;    // candy of the latest chest
  // Upgrade count per level (0 while locked). Shared with the save record, which serialises the
  // same array; a loaded record's array becomes this one. Never null.
  std::shared_ptr<LevelUpgrades> levelUpgrades;
  PerLevel<float> transportRegenTimers{};  // seconds left on each trip
  float level = 0;                         // unlocked levels, 1 to 10 once loaded
  float energyRegenTimer = 0;
  float energy = 0;  // whole units 0 to 10
  float incomeTimer = 0;
  float freeGemAdTimer = 0;
  PerLevel<bool> levelBoosters{};     // a booster held, not yet spent (memory only)
  PerLevel<bool> isTransportRegen{};  // vehicle i is on a trip
  bool musicEnabled = false;
  bool soundEnabled = false;
  bool isEnergyRegen = false;
  bool isPlaying = false;
  bool isOpen = false;               // the chest on the chest screen is open
  bool isFreeGemAd = false;          // the free gem is on offer
  std::int64_t lastOnline = 0;       // moment of the latest save; 0 = never saved
  std::int64_t lastEnergyTimer = 0;  // whole seconds left on energyRegenTimer at that save
  std::int64_t lastGemAdTimer = 0;   // whole seconds left on freeGemAdTimer at that save
  double candiesSold = 0;
  double coinsSpent = 0;
  double gemsSpent = 0;
  double gamesPlayed = 0;
  double highScore = 0;
  int timesCompleted = 0;
  int gameOverAds = 0;  // candy game ends without chest + chest openings towards an ad offer

 private:
  // --- Frame routine parts (economy_clock.cpp) ---------------------------------------------------
  // Copies the arrived record into the fields (main thread, after `start` was seen).
  void applyLoadedRecord();
  void rebuild();
  // What the time since `lastOnline` earned: away income for the whole minutes (and its offer
  // from six minutes on), the energy refilled, the free-gem countdown run down. The rebuild runs
  // it for the time the app was closed, a resume for the time it spent in the background.
  void catchUpTimeAway(bool resuming);
  void payIncome();
  void runFreeGemCountdown();
  void runEnergyCountdown();
  void runTripsAndBoosters();
  void vehicleReturn(int i);
  void boosterSale(int i);

  // --- Candy game frame work (catcher/) ----------------------------------------------------------
  // Step 6 of the frame routine, only while isPlaying: the end of the candy game or its score,
  // then steerBall().
  void candyGameFrame();
  void steerBall();
  // The candy game's signals and spawner state for the driver's dump; dumpFields calls it.
  void dumpCandyGameFields(nlohmann::ordered_json& fields) const;

  // --- Reward grants (chest.cpp), called by the ad slots' reward routing -------------------------
  void chestIncome10x();
  void freeGem();
  void offlineIncome10x();

  // --- Shared steps ----------------------------------------------------------------------------
  // Stamps lastOnline, lastEnergyTimer, lastGemAdTimer and calls saveDataJSON(userID).
  void saveStep();
  // The stamps alone: now, and the whole seconds left on the two countdowns.
  void stampSaveFields();
  // No path may leave a non-finite amount in the balance (its label would read "NaN" and every
  // price check would pass) or in a save: coin, candy and gem that overflowed saturate at the
  // largest finite amount. Run at the end of every frame and before every save.
  void keepAmountsFinite();
  // Puts `message` on the alert's label and shows the alert.
  void showAlert(const std::string& message);
  // Shows level i as unlocked: statistics page, lock cover, panels, vehicle and row buttons.
  void showLevelUnlocked(int i);
  // Recomputes sell limit, booster price and income of level i from its price and upgrades.
  void recomputeLevel(int i);
  void setText(engine::Text* label, const std::string& text) const;
  void playSound(engine::Sound* sound) const;
  void playAnimation(engine::GameObject* object, const char* state) const;
  void setVehicleEnabled(int i, bool enabled) const;
  static bool validLevelIndex(int i) { return i >= 0 && i < maxLevel; }
  // The whole seconds since `lastOnline` if they count as time away (lastOnline set, at least 1 s).
  std::optional<std::int64_t> awayTime() const;
  // 1000^(level - 1): the candy game's score multiplier, also used by the chest and free gem.
  double scoreMultiplier() const;
  void buildOperations();

  Services& services_;
  std::unique_ptr<AdSlots> adSlots_;
  std::shared_ptr<RecordInbox> inbox_;
  bool recordLoaded_ = false;
  CloudRetry recordRetry_;  // the record's read, tried again until it arrives
  // Paused and not resumed yet: the resume catches up from the save stamps (the pause's, or
  // those of the last frame that ran meanwhile).
  bool inBackground_ = false;
  OperationTable operations_;
};

}  // namespace game
