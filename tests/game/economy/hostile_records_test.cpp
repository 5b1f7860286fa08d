// Whatever record the cloud hands the game scene, what the game writes back is a record it could
// have made itself: every amount finite and not negative, level and energy whole and in range,
// ten whole upgrade counts each within what its level can hold, and the countdowns within their
// full length. A few thousand mutations of a sound record go through the reader, one frame and
// the save step. The records are dealt out to a few cases that run side by side: each case
// draws every record, so a record's mutations are the same whichever case runs it, and opens
// the game on its own share.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "economy_test_support.h"
#include "game/persistence/player_data.h"
#include "game/ui/number_format.h"

namespace game::testing {
namespace {

using nlohmann::json;

constexpr int kRecords = 2000;
constexpr int kShares = 4;

// Values a damaged or hostile record may hold in any member.
std::vector<json> oddValues(std::int64_t now) {
  return {json(0),
          json(-1),
          json(1.5),
          json(0.49999999999999994),
          json(1e12),
          json(-1e12),
          json(1e300),
          json(1.7976931348623157e308),
          json(-1.7976931348623157e308),
          json(4.9e-324),
          json(std::numeric_limits<std::int64_t>::max()),
          json(std::numeric_limits<std::int64_t>::min()),
          json(std::numeric_limits<std::uint64_t>::max()),
          json(now),
          json(now - 1),
          json(now - 400),
          json(now - std::int64_t{86'400} * 400),
          json(now + 3600),
          json(1030),
          json(1021.5),
          json(262),
          json("12"),
          json(nullptr),
          json(true),
          json::array(),
          json::object()};
}

json mutated(std::mt19937_64& draw, const json& sound, const std::vector<json>& odd) {
  json record = sound;
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(draw() % n); };
  const std::vector<std::string> members = {"coin",       "candy",           "gem",
                                            "level",      "energy",          "upgrades",
                                            "lastOnline", "lastEnergyTimer", "lastGemAdTimer"};
  const std::size_t changes = 1 + pick(5);
  for (std::size_t c = 0; c < changes; ++c) {
    const std::string& name = members[pick(members.size())];
    switch (pick(4)) {
      case 0:
        record.erase(name);
        break;
      case 1:
        if (name == "upgrades") {
          json counts = json::array();
          const std::size_t length = pick(13);
          for (std::size_t i = 0; i < length; ++i) {
            counts.push_back(odd[pick(odd.size())]);
          }
          record[name] = counts;
          break;
        }
        [[fallthrough]];
      default:
        if (name == "upgrades" && record[name].is_array() && !record[name].empty()) {
          record[name][pick(record[name].size())] = odd[pick(odd.size())];
        } else {
          record[name] = odd[pick(odd.size())];
        }
        break;
    }
  }
  return record;
}

bool whole(double value) {
  return std::isfinite(value) && value == std::floor(value);
}

// What the game wrote back breaks none of the ranges; `record` names the input for the message.
void expectInRange(const json& written, const json& record, std::int64_t now) {
  SCOPED_TRACE("from " + record.dump());
  for (const char* amount : {"coin", "candy", "gem"}) {
    ASSERT_TRUE(written[amount].is_number()) << amount;
    const double value = written[amount].get<double>();
    EXPECT_TRUE(std::isfinite(value) && value >= 0) << amount << " " << value;
  }
  const double level = written["level"].get<double>();
  EXPECT_TRUE(whole(level) && level >= 1 && level <= 10) << level;
  const double energy = written["energy"].get<double>();
  EXPECT_TRUE(whole(energy) && energy >= 0 && energy <= 10) << energy;
  ASSERT_TRUE(written["upgrades"].is_array());
  ASSERT_EQ(written["upgrades"].size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const double count = written["upgrades"][i].get<double>();
    EXPECT_TRUE(whole(count) && count >= (i == 0 ? 1 : 0) && count <= PlayerData::maxUpgrades(i))
        << "upgrades[" << i << "] " << count;
  }
  EXPECT_EQ(written["lastOnline"], now);
  const auto energyLeft = written["lastEnergyTimer"].get<std::int64_t>();
  EXPECT_TRUE(energyLeft >= 0 && energyLeft <= 180) << energyLeft;
  const auto gemLeft = written["lastGemAdTimer"].get<std::int64_t>();
  EXPECT_TRUE(gemLeft >= 0 && gemLeft <= 3600) << gemLeft;
}

class HostileRecordTest : public EconomyTest, public ::testing::WithParamInterface<int> {};

TEST_P(HostileRecordTest, WhatTheGameWritesBackIsAlwaysFiniteAndInRange) {
  std::mt19937_64 draw(20261224);
  for (int n = 0; n < kRecords; ++n) {
    const std::int64_t now = clock.nowSeconds();
    const json sound = savedRecord({{"coin", 5000},
                                    {"candy", 300},
                                    {"gem", 40},
                                    {"level", 3},
                                    {"energy", 6},
                                    {"upgrades", {4, 2, 1, 0, 0, 0, 0, 0, 0, 0}},
                                    {"lastEnergyTimer", 90},
                                    {"lastGemAdTimer", 1200}},
                                   600);
    const json record = mutated(draw, sound, oddValues(now));
    if (n % kShares != GetParam()) {
      continue;  // another case's record
    }
    GameHandler& h = openWith(record);
    ASSERT_TRUE(h.recordLoaded());
    // Nothing the player can see has lost its number.
    for (const char* label : {"CoinText", "CandyText", "GemText", "IncomeText"}) {
      const std::string shown = text(label);
      ASSERT_EQ(shown.find("NaN"), std::string::npos) << label << " " << shown << " from " << record.dump();
      ASSERT_EQ(shown.find("nf"), std::string::npos) << label << " " << shown << " from " << record.dump();
    }
    engine().applicationPause(true);  // the save step
    const auto written = storedRecordJson();
    ASSERT_TRUE(written.has_value());
    expectInRange(*written, record, clock.nowSeconds());
    if (::testing::Test::HasFailure()) {
      return;  // one failing record tells it all
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, HostileRecordTest, ::testing::Range(0, kShares));

}  // namespace
}  // namespace game::testing
