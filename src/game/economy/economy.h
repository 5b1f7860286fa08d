#pragma once
// The player's economy while a scene runs it: amounts, levels, timers, prices, flags and
// statistics, as one plain struct. The game scene's GameHandler and the tutorial's
// TutorialHandler each own one (as a base, so their fields keep the names the driver and the
// scene content know them by) and run it through the shared steps in economy_steps.h and
// candy_game_steps.h. The tutorial leaves the statistics and the free-gem fields unused.
//
// Resource amounts are doubles of whole units that grow far past 64-bit integers; timers are
// float seconds counting down; moments are Unix seconds (UTC).

#include <cstdint>
#include <string>

#include "engine/math_types.h"
#include "game/levels.h"
#include "game/persistence/player_data.h"

namespace game {

struct Economy {
  PerLevel<float> transportRegenTimes{};  // trip seconds, from the tuning
  engine::Vec3 touchPosition;             // latest steering target, world coordinates
  engine::Vec2 direction;                 // latest steering direction (planar part of the unit vector)
  std::string chestType;                  // "BRONZE", "SILVER" or "GOLD"
  PerLevel<double> levelPrices{};         // unlock price and base of the sell limit
  PerLevel<double> incomes{};             // coins per minute of each level
  PerLevel<double> sellLimits{};          // candy carried by one trip
  PerLevel<double> boosterPrices{};       // gems
  double coin = 0;
  double candy = 0;
  double candiesToSell = 0;  // the load of the latest sale
  double gem = 0;
  double income = 0;                       // coins per minute over the unlocked levels
  double offlineIncome = 0;                // coins credited for the time away
  double chestIncome = 0;                  // candy of the latest chest
  LevelUpgrades levelUpgrades{};           // upgrade count per level (0 while locked)
  PerLevel<float> transportRegenTimers{};  // seconds left on each trip
  float level = 0;                         // unlocked levels, 1 to kLevelCount once loaded
  float energyRegenTimer = 0;
  float energy = 0;  // whole units 0 to the tuning's maxEnergy
  float incomeTimer = 0;
  float freeGemAdTimer = 0;
  PerLevel<bool> levelBoosters{};     // a booster held, not yet spent (memory only)
  PerLevel<bool> isTransportRegen{};  // vehicle i is on a trip
  bool isEnergyRegen = false;
  bool isPlaying = false;            // a candy game runs
  bool isOpen = false;               // the chest on the chest screen is open
  bool isFreeGemAd = false;          // the free gem is on offer
  std::int64_t lastOnline = 0;       // moment of the latest save; 0 = never saved
  std::int64_t lastEnergyTimer = 0;  // whole seconds left on energyRegenTimer at that save
  std::int64_t lastGemAdTimer = 0;   // whole seconds left on freeGemAdTimer at that save

  // --- Statistics (the game scene mirrors them in the local store) ------------------------------
  double candiesSold = 0;
  double coinsSpent = 0;
  double gemsSpent = 0;
  double gamesPlayed = 0;
  double highScore = 0;
  int timesCompleted = 0;
  int gameOverAds = 0;  // candy game ends without chest + chest openings towards an ad offer
};

}  // namespace game
