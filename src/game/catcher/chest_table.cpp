#include "game/catcher/chest_table.h"

#include <array>
#include <cstddef>

namespace game {

namespace {

// By type, then by band (below 60, 60 to 89, 90 to 99).
constexpr std::array<std::array<ChestBand, 3>, 3> kBands{{
    {{{0, 9}, {10, 99}, {50, 99}}},
    {{{20, 39}, {20, 199}, {50, 499}}},
    {{{40, 199}, {80, 399}, {120, 699}}},
}};

// 0 below 60, 1 from 60 to 89, 2 from 90 on: the split both draws use.
std::size_t split(int draw) {
  return draw < 60 ? 0 : (draw < 90 ? 1 : 2);
}

}  // namespace

std::string_view chestTypeName(ChestType type) {
  switch (type) {
    case ChestType::Bronze:
      return "BRONZE";
    case ChestType::Silver:
      return "SILVER";
    case ChestType::Gold:
      return "GOLD";
  }
  return "BRONZE";
}

ChestType chestTypeFor(int typeDraw) {
  return static_cast<ChestType>(split(typeDraw));
}

int chestFactor(ChestType type) {
  switch (type) {
    case ChestType::Bronze:
      return 1;
    case ChestType::Silver:
      return 2;
    case ChestType::Gold:
      return 5;
  }
  return 1;
}

ChestBand chestBandFor(ChestType type, int bandDraw) {
  return kBands[static_cast<std::size_t>(type)][split(bandDraw)];
}

ChestDraw drawChest(engine::Random& random) {
  const int typeDraw = random.range(0, 100);
  const int bandDraw = random.range(0, 100);
  const ChestType type = chestTypeFor(typeDraw);
  const ChestBand band = chestBandFor(type, bandDraw);
  // The engine's integer range excludes its upper bound; the band's highest amount is reachable.
  const int base = random.range(band.lowest, band.highest + 1);
  return {type, static_cast<double>(base) * chestFactor(type)};
}

}  // namespace game
