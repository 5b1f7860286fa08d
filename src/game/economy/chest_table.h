#pragma once
// The chest draw over the tuning's chest table (tuning.h): a type by one draw from 0 to 99, a
// band by a second, then a base amount from the band times the type's factor. With the defaults:
// 60 % bronze, 30 % silver, 10 % gold. The controller multiplies the result by the score
// multiplier of the player's level.

#include <string_view>

#include "engine/random.h"
#include "game/tuning.h"

namespace game {

enum class ChestType { Bronze, Silver, Gold };

inline const ChestTuning kDefaultChest{};

std::string_view chestTypeName(ChestType type);                                  // "BRONZE", ...
ChestType chestTypeFor(int typeDraw, const ChestTuning& table = kDefaultChest);  // typeDraw 0..99
int chestFactor(ChestType type, const ChestTuning& table = kDefaultChest);       // 1, 2, 5
ChestBand chestBandFor(ChestType type, int bandDraw, const ChestTuning& table = kDefaultChest);  // 0..99

struct ChestDraw {
  ChestType type = ChestType::Bronze;
  double amount = 0;  // base amount x factor, before the level's multiplier
};

// Draws the type, then the band, then the base amount, in that order.
ChestDraw drawChest(engine::Random& random, const ChestTuning& table = kDefaultChest);

}  // namespace game
