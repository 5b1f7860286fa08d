#include "game/economy/chest_table.h"

#include <cstddef>

namespace game {
namespace {

// 0 below the second limit, 1 up to the third, 2 from there on: the split both draws use.
std::size_t split(int draw, const ChestTuning& table) {
  return draw < table.secondFrom ? 0 : (draw < table.thirdFrom ? 1 : 2);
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

ChestType chestTypeFor(int typeDraw, const ChestTuning& table) {
  return static_cast<ChestType>(split(typeDraw, table));
}

int chestFactor(ChestType type, const ChestTuning& table) {
  return table.factors[static_cast<std::size_t>(type)];
}

ChestBand chestBandFor(ChestType type, int bandDraw, const ChestTuning& table) {
  return table.bands[static_cast<std::size_t>(type)][split(bandDraw, table)];
}

ChestDraw drawChest(engine::Random& random, const ChestTuning& table) {
  const int typeDraw = random.range(0, 100);
  const int bandDraw = random.range(0, 100);
  const ChestType type = chestTypeFor(typeDraw, table);
  const ChestBand band = chestBandFor(type, bandDraw, table);
  // The engine's integer range excludes its upper bound; the band's highest amount is reachable.
  const int base = random.range(band.lowest, band.highest + 1);
  return {type, static_cast<double>(base) * chestFactor(type, table)};
}

}  // namespace game
