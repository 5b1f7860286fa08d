/*
 * Checks the chest odds and payouts from two sides. Fixed draws between 0 and 99 pin the type and
 * the base-amount band on both sides of the splits at 60 and 90. A million seeded draws then
 * confirm that the finished amounts reach exactly the limits that the bands and the type's factor
 * allow.
 */
#include "game/economy/chest_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "engine/random.h"

namespace game {
namespace {

TEST(ChestTable, TypesAndBandsSplitAtSixtyAndNinety) {
  struct Split {
    int draw;
    ChestType type;
    int band;  // 0, 1, 2
  };
  const Split splits[] = {{0, ChestType::Bronze, 0},  {59, ChestType::Bronze, 0}, {60, ChestType::Silver, 1},
                          {89, ChestType::Silver, 1}, {90, ChestType::Gold, 2},   {99, ChestType::Gold, 2}};
  // Inclusive base amounts, by type and band.
  const ChestBand bands[3][3] = {
      {{0, 9}, {10, 99}, {50, 99}}, {{20, 39}, {20, 199}, {50, 499}}, {{40, 199}, {80, 399}, {120, 699}}};
  for (const Split& s : splits) {
    SCOPED_TRACE(s.draw);
    EXPECT_EQ(chestTypeFor(s.draw), s.type);
    // The cast relies on the enumerators running from 0 to 2 in the order of the rows above.
    for (int t = 0; t < 3; ++t) {
      const ChestBand band = chestBandFor(static_cast<ChestType>(t), s.draw);
      EXPECT_EQ(band.lowest, bands[t][s.band].lowest);
      EXPECT_EQ(band.highest, bands[t][s.band].highest);
    }
  }
  EXPECT_EQ(chestTypeName(ChestType::Bronze), "BRONZE");
  EXPECT_EQ(chestTypeName(ChestType::Silver), "SILVER");
  EXPECT_EQ(chestTypeName(ChestType::Gold), "GOLD");
}

TEST(ChestTable, DrawnAmountsCoverEachTypesRangeAndOdds) {
  struct Range {
    double lowest;
    double highest;
    int step;      // every amount is a multiple of the type's factor
    double share;  // expected fraction of the chests
  };
  // The limits are base amounts times the factor: silver runs from 20 * 2 = 40 to 499 * 2 = 998.
  // Gold's 200 is 40 * 5 from band 0, which a draw of 90 or more can't pick, so type and band have
  // to come from separate draws.
  const std::map<ChestType, Range> expected = {{ChestType::Bronze, {0, 99, 1, 0.6}},
                                               {ChestType::Silver, {40, 998, 2, 0.3}},
                                               {ChestType::Gold, {200, 3495, 5, 0.1}}};
  struct Seen {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    int count = 0;
  };
  std::map<ChestType, Seen> seen;
  engine::Random random(2024);
  // With uniform draws gold's 3495 has a chance of 0.1 * 0.1 / 580, so a million draws hit it
  // about 17 times.
  const int draws = 1'000'000;
  for (int i = 0; i < draws; ++i) {
    const ChestDraw d = drawChest(random);
    const Range& r = expected.at(d.type);
    ASSERT_GE(d.amount, r.lowest);
    ASSERT_LE(d.amount, r.highest);
    ASSERT_EQ(std::fmod(d.amount, r.step), 0.0);
    Seen& s = seen[d.type];
    s.lowest = std::min(s.lowest, d.amount);
    s.highest = std::max(s.highest, d.amount);
    ++s.count;
  }
  for (const auto& [type, r] : expected) {
    SCOPED_TRACE(std::string(chestTypeName(type)));
    EXPECT_EQ(seen[type].lowest, r.lowest);
    EXPECT_EQ(seen[type].highest, r.highest) << "the top of the highest band is reachable";
    EXPECT_NEAR(static_cast<double>(seen[type].count) / draws, r.share, 0.005);
  }
}

}  // namespace
}  // namespace game
