#pragma once
// The chest draw: a type picked by one draw from 0 to 99, a band picked by a second, then a base
// amount from the band times the type's factor. Types split at 60 and 90 (60 % bronze, 30 %
// silver, 10 % gold); the same limits split the bands. The controller multiplies the result by
// the score multiplier of the player's level.

#include <string_view>

#include "engine/random.h"

namespace game {

enum class ChestType { Bronze, Silver, Gold };

// Base amounts from `lowest` to `highest`, both reachable.
struct ChestBand {
  int lowest = 0;
  int highest = 0;
};

std::string_view chestTypeName(ChestType type);        // "BRONZE", "SILVER", "GOLD"
ChestType chestTypeFor(int typeDraw);                  // typeDraw 0..99
int chestFactor(ChestType type);                       // 1, 2, 5
ChestBand chestBandFor(ChestType type, int bandDraw);  // bandDraw 0..99

struct ChestDraw {
  ChestType type = ChestType::Bronze;
  double amount = 0;  // base amount x factor, before the level's multiplier
};

// Draws the type, then the band, then the base amount, in that order.
ChestDraw drawChest(engine::Random& random);

}  // namespace game
