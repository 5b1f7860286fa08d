#pragma once
// The economy's tuning: every number that sets its pace, in one plain struct whose defaults are
// the game's own values. The economy code reads these and nothing else, so a balance tool can
// load another set (from a file) and run the same code over it.
//
// Per-level quantities, for level index i with u upgrades and price p:
//   sell limit     = p x (i + sellLimitBase)^u          (carried by one trip)
//   upgrade price  = p x (i + sellLimitBase)^(u + 1)    (also the sell limit it leads to)
//   booster price  = sell limit x (i + 1) gems
//   level income   = sell limit / (incomeDivisor x (i + sellLimitBase)) coins a minute
// Level prices: level 0 costs firstLevelPrice, level i >= 1 costs levelPriceBase^i, unless
// levelPrices names a price of its own for the level.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "game/levels.h"

namespace game {

// Base amounts from `lowest` to `highest`, both reachable.
struct ChestBand {
  int lowest = 0;
  int highest = 0;
};

// The chest draw: a type picked by one draw from 0 to 99, a band picked by a second, then a base
// amount from the band times the type's factor. Both draws split at the same two limits.
struct ChestTuning {
  int secondFrom = 60;                  // draws below this pick bronze (type) or the first band
  int thirdFrom = 90;                   // draws from here on pick gold or the third band
  std::array<int, 3> factors{1, 2, 5};  // bronze, silver, gold
  // By type, then by band.
  std::array<std::array<ChestBand, 3>, 3> bands{{
      {{{0, 9}, {10, 99}, {50, 99}}},
      {{{20, 39}, {20, 199}, {50, 499}}},
      {{{40, 199}, {80, 399}, {120, 699}}},
  }};
};

// One trip time a level, in seconds; its length is checked against the level count so a level
// added without its trip time does not compile (it would otherwise get a 0 s trip).
inline constexpr float kDefaultTripTimes[] = {5, 10, 20, 30, 40, 50, 60, 70, 80, 90};
static_assert(std::size(kDefaultTripTimes) == kLevelCount, "one trip time a level");

constexpr PerLevel<float> defaultTripTimes() {
  PerLevel<float> times{};
  for (std::size_t i = 0; i < times.size(); ++i) {
    times[i] = kDefaultTripTimes[i];
  }
  return times;
}

struct EconomyTuning {
  // --- Levels ------------------------------------------------------------------------------------
  double firstLevelPrice = 10;                     // level 0's price: the base of its sell limit
  double levelPriceBase = 1000;                    // level i >= 1 costs levelPriceBase^i coins to unlock
  PerLevel<double> levelPrices{};                  // a price above 0 replaces the rule's for that level
  double sellLimitBase = 2;                        // see the formulas above
  double incomeDivisor = 10;                       // see the formulas above
  PerLevel<float> tripTimes = defaultTripTimes();  // seconds a vehicle is away after a sale
  int candyPrice = 1;                              // coins per candy in an ordinary sale
  float boosterBonus = 10;                         // a boosted load sells at candyPrice x this
  float boosterTripMargin = 3;  // a booster ends a trip only with more seconds left than this

  // --- Clock -------------------------------------------------------------------------------------
  float incomeTime = 60;                 // seconds between income payments
  int awayIncomeDivisor = 24;            // time away pays income / this per whole minute
  std::int64_t offlinePanelMinutes = 6;  // shortest absence that shows the offline-income offer
  float energyRegenTime = 180;           // seconds for one unit of energy
  float maxEnergy = 10;                  // energy cap; each candy game costs one unit

  // --- Candy game and rewards --------------------------------------------------------------------
  double scoreBase = 1000;  // a caught unit is worth scoreBase^(level - 1) candy
  // The chest ad's reward is a total: the chest's candy becomes chestAdFactor times what it was
  // (the single amount already paid at opening counts towards it).
  int chestAdFactor = 10;
  float freeGemAdTime = 3600;  // seconds between two free gems
  int freeGemLowest = 1;       // a free gem pays lowest to highest gems x the score multiplier
  int freeGemHighest = 20;
  // The offline-income ad's reward is an extra: offlineAdExtra times the offline income, paid on
  // top of the income already credited for the time away.
  int offlineAdExtra = 10;
  int adOfferEvery = 3;  // chestless ends + chest openings between two ad offers
  ChestTuning chest;
};

// The unlock price of level index i under `t`: levelPrices[i] when set, otherwise
// firstLevelPrice for level 0 and levelPriceBase^i for the rest.
inline double levelPrice(const EconomyTuning& t, int i) {
  if (t.levelPrices[static_cast<std::size_t>(i)] > 0) {
    return t.levelPrices[static_cast<std::size_t>(i)];
  }
  return i == 0 ? t.firstLevelPrice : std::pow(t.levelPriceBase, i);
}

// The per-level figures of the formulas above, for level index i with `upgrades` upgrades and
// unlock price `price`: the economy computes a level's row with these, and the saved record's
// upgrade counts are bounded with them.
inline double sellLimit(const EconomyTuning& t, double price, int i, float upgrades) {
  return price * std::pow(i + t.sellLimitBase, static_cast<double>(upgrades));
}
inline double upgradePrice(const EconomyTuning& t, double price, int i, float upgrades) {
  return price * std::pow(i + t.sellLimitBase, static_cast<double>(upgrades) + 1.0);
}
inline double boosterPrice(double sellLimit, int i) {
  return sellLimit * (i + 1);
}
inline double levelIncome(const EconomyTuning& t, double sellLimit, int i) {
  return sellLimit / (t.incomeDivisor * (i + t.sellLimitBase));
}

// No figure a level derives may pass this, so that every sell limit, price, income and sum of
// them stays finite.
inline constexpr double kMaxLevelAmount = 1e300;

// The most upgrades level i (0 to kLevelCount - 1) can hold under `t`: the count whose next
// upgrade price, the largest figure the level derives, is still within kMaxLevelAmount.
inline int maxUpgrades(const EconomyTuning& t, int i) {
  if (i < 0 || i >= kLevelCount) {
    return 0;
  }
  const double price = levelPrice(t, i);
  // A price already past the bound, or a base that does not grow, leaves no room to reason
  // about: no upgrades beyond the first for the one, no bound needed for the other.
  if (!(price > 0) || !(price <= kMaxLevelAmount)) {
    return 0;
  }
  const double base = i + t.sellLimitBase;
  if (!(base > 1)) {
    return std::numeric_limits<int>::max();
  }
  // A price or a base so small that the bound is out of reach of any play (or of an int): none.
  const double estimate = std::floor(std::log(kMaxLevelAmount / price) / std::log(base)) - 1;
  if (!(estimate < 1e9)) {
    return std::numeric_limits<int>::max();
  }
  int count = static_cast<int>(estimate);
  // The logarithms may be a hair off either way.
  while (count > 0 && upgradePrice(t, price, i, static_cast<float>(count)) > kMaxLevelAmount) {
    --count;
  }
  while (upgradePrice(t, price, i, static_cast<float>(count + 1)) <= kMaxLevelAmount) {
    ++count;
  }
  return count;
}

}  // namespace game
