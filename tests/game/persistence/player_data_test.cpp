/*
 * Pins how a player's record is written as JSON and how text is read back into a usable record.
 * The reading tests run tables of cases: each builds the expected record by changing a default
 * one, then compares it member by member with what was read. readJson gives the status, the
 * problem and the record, while fromJson gives the record and passes what was mended to a log
 * callback. The last tests tie the accepted ranges, such as the most upgrades a level may hold, to
 * the tuning in use.
 */
#include "game/persistence/player_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace game {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Status = PlayerData::ReadStatus;

// Compares the upgrades by content, not by pointer, and the amounts exactly, with no tolerance.
// The ASSERT keeps a null array from being dereferenced, but it only leaves this helper; the
// calling test goes on. The expected record must have an array.
void expectSameRecord(const PlayerData& actual, const PlayerData& expected) {
  EXPECT_EQ(actual.coin, expected.coin);
  EXPECT_EQ(actual.candy, expected.candy);
  EXPECT_EQ(actual.gem, expected.gem);
  EXPECT_EQ(actual.level, expected.level);
  EXPECT_EQ(actual.energy, expected.energy);
  ASSERT_NE(actual.upgrades, nullptr);
  EXPECT_THAT(*actual.upgrades, ElementsAreArray(*expected.upgrades));
  EXPECT_EQ(actual.lastOnline, expected.lastOnline);
  EXPECT_EQ(actual.lastEnergyTimer, expected.lastEnergyTimer);
  EXPECT_EQ(actual.lastGemAdTimer, expected.lastGemAdTimer);
}

TEST(PlayerData, FreshRecordWritesTheDefaultsInDeclarationOrder) {
  // The whole text is compared, so member order and number form both count: amounts, level, energy
  // and upgrades carry a decimal point, while the three time members are whole numbers.
  EXPECT_EQ(PlayerData().toJson(), R"({"coin":0.0,"candy":0.0,"gem":0.0,"level":1.0,"energy":10.0,)"
                                   R"("upgrades":[1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],)"
                                   R"("lastOnline":0,"lastEnergyTimer":0,"lastGemAdTimer":0})");
}

TEST(PlayerData, RoundTripsExactly) {
  auto upgrades = std::make_shared<LevelUpgrades>(LevelUpgrades{12, 7, 3, 1, 0, 0, 0, 0, 0, 0});
  // The values are chosen to show any loss: the coin amount needs 17 significant digits, and 0.1 +
  // 0.2 is not the same double as 0.3. The countdowns 179 and 3599 lie just inside their limits of
  // 180 and 3600, so nothing needs mending and the status is Clean.
  const PlayerData saved(1.2345678901234567e68, 0.1 + 0.2, 3, 4, 7, upgrades, 1'700'000'123, 179, 3599);
  const std::string text = saved.toJson();
  // Floats are written in their shortest form (the reader then takes a count as a whole number).
  const auto fraction = std::make_shared<LevelUpgrades>(LevelUpgrades{1.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // 1.1f widened to a double is about 1.10000002384, so writing the entries as doubles would put
  // those extra digits into the text.
  EXPECT_THAT(PlayerData(0, 0, 0, 1, 10, fraction, 0, 0, 0).toJson(), HasSubstr("[1.1,"));
  const PlayerData::ReadResult read = PlayerData::readJson(text);
  EXPECT_EQ(read.status, Status::Clean);
  EXPECT_EQ(read.problem, "");
  expectSameRecord(read.record, saved);
}

TEST(PlayerData, SharesTheUpgradeArrayItIsGiven) {
  auto controllerUpgrades = std::make_shared<LevelUpgrades>(PlayerData::defaultUpgrades());
  const PlayerData record(0, 0, 0, 2, 10, controllerUpgrades, 0, 0, 0);
  (*controllerUpgrades)[1] = 1;  // an unlock after the record was built
  // The record was built while entry 1 was still 0. It shows 1.0 here only because it holds the
  // caller's array and not a copy, so a later change by either side is seen by both.
  EXPECT_THAT(record.toJson(), HasSubstr(R"("upgrades":[1.0,1.0,0.0,)"));

  // Every record that makes its own array gets a separate one.
  PlayerData first;
  const PlayerData second;
  (*first.upgrades)[0] = 5;
  EXPECT_EQ((*second.upgrades)[0], 1);
  // A null array is replaced by one of the record's own, so a caller may pass nullptr.
  EXPECT_NE(PlayerData(0, 0, 0, 1, 10, nullptr, 0, 0, 0).upgrades, nullptr);
}

TEST(PlayerData, ReadsMembersByNameInAnyOrderAndForm) {
  struct Case {
    const char* what;
    std::string text;
    // Only the members a case names are changed. The others keep their defaults, which also checks
    // that a member absent from the text reads as its default.
    std::function<void(PlayerData&)> expect;  // applied to the defaults
  };
  // Shared by the two cases that hold the same members in different orders, so both must give the
  // same record.
  const auto fullRecord = [](PlayerData& d) {
    d.coin = 1;
    d.candy = 2;
    d.gem = 3;
    d.level = 3;
    d.energy = 5;
    *d.upgrades = {4, 2, 1, 0, 0, 0, 0, 0, 0, 0};
    d.lastOnline = 1'700'000'000;
    d.lastEnergyTimer = 60;
    d.lastGemAdTimer = 70;
  };
  const std::vector<Case> cases = {
      {"only coin", R"({"coin":12.5})", [](PlayerData& d) { d.coin = 12.5; }},
      {"empty object", "{}", [](PlayerData&) {}},
      {"unknown members ignored", R"({"coins":5,"extra":{"a":[1]},"gem":2})",
       [](PlayerData& d) { d.gem = 2; }},
      {"declaration order",
       R"({"coin":1,"candy":2,"gem":3,"level":3,"energy":5,"upgrades":[4,2,1,0,0,0,0,0,0,0],)"
       R"("lastOnline":1700000000,"lastEnergyTimer":60,"lastGemAdTimer":70})",
       fullRecord},
      {"alphabetical order",
       R"({"candy":2,"coin":1,"energy":5,"gem":3,"lastEnergyTimer":60,"lastGemAdTimer":70,)"
       R"("lastOnline":1700000000,"level":3,"upgrades":[4,2,1,0,0,0,0,0,0,0]})",
       fullRecord},
      {"every number form",
       R"({"coin":1.5e3,"candy":7,"level":3.0,"energy":5E0,"lastOnline":1.7e9,"lastEnergyTimer":12.9,)"
       R"("upgrades":[2e0,1.0,1,0,0,0,0,0,0,0]})",
       [](PlayerData& d) {
         d.coin = 1500;
         d.candy = 7;
         d.level = 3;
         d.energy = 5;
         d.lastOnline = 1'700'000'000;
         // This drops the fraction with no log line, unlike level and energy, where a fraction is
         // rounded and reported.
         d.lastEnergyTimer = 12;  // truncated toward zero
         *d.upgrades = {2, 1, 1, 0, 0, 0, 0, 0, 0, 0};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    const PlayerData read =
        PlayerData::fromJson(c.text, [&](const std::string& line) { log.push_back(line); });
    PlayerData expected;
    c.expect(expected);
    expectSameRecord(read, expected);
    // An empty log means nothing was mended: unknown members and unusual number forms such as 5E0
    // count as clean.
    EXPECT_THAT(log, ElementsAre());
  }
}

// Records from outside may be damaged or hostile. Each one reads as a usable record with one
// log line saying what was mended.
TEST(PlayerData, MendsBadRecords) {
  struct Case {
    const char* what;
    std::string text;
    // Unreadable means the text gave no record, so everything is a default: with coin 1e400 even
    // the good level 3 beside it is lost. Normalised means only the bad members were changed and
    // the good ones kept.
    Status status;
    std::function<void(PlayerData&)> expect;  // applied to the defaults
    // One line covers every change in a record, so a case with several bad members checks just one
    // of them here.
    const char* logged;                       // part of the log line
  };
  const auto defaults = [](PlayerData&) {};
  // Fractions round to the nearest whole number, with halves going up: level 2.6 becomes 3, and
  // upgrades 1.5, 2.4 and 0.5 become 2, 2 and 1. A short upgrades array is filled with zeros and a
  // long one cut to ten entries. Entry 0 is at least 1, so an empty array ends up equal to the
  // defaults.
  const std::vector<Case> cases = {
      {"invalid JSON", R"({"coin":5,)", Status::Unreadable, defaults, "not valid JSON"},
      {"empty text", "", Status::Unreadable, defaults, "not valid JSON"},
      {"array", "[1,2]", Status::Unreadable, defaults, "array"},
      {"null", "null", Status::Unreadable, defaults, "null"},
      {"string", R"("coin")", Status::Unreadable, defaults, "string"},
      {"number beyond a double", R"({"coin":1e400,"level":3})", Status::Unreadable, defaults, "range"},
      {"negative and mistyped amounts", R"({"coin":-5,"candy":"lots","gem":true,"level":2})",
       Status::Normalised, [](PlayerData& d) { d.level = 2; }, "coin -5 -> 0"},
      {"level zero", R"({"level":0})", Status::Normalised, [](PlayerData& d) { d.level = 1; },
       "level 0 -> 1"},
      {"level above ten", R"({"level":11})", Status::Normalised, [](PlayerData& d) { d.level = 10; },
       "level"},
      {"level not whole", R"({"level":2.6})", Status::Normalised, [](PlayerData& d) { d.level = 3; },
       "level"},
      {"level far below", R"({"level":-1e300})", Status::Normalised, [](PlayerData& d) { d.level = 1; },
       "level"},
      {"level far above", R"({"level":1e300})", Status::Normalised, [](PlayerData& d) { d.level = 10; },
       "level"},
      {"level mistyped", R"({"level":"3"})", Status::Normalised, defaults, "level is string"},
      {"energy negative", R"({"energy":-1})", Status::Normalised, [](PlayerData& d) { d.energy = 0; },
       "energy"},
      {"energy above ten", R"({"energy":12})", Status::Normalised, [](PlayerData& d) { d.energy = 10; },
       "energy"},
      {"energy not whole", R"({"energy":3.4})", Status::Normalised, [](PlayerData& d) { d.energy = 3; },
       "energy"},
      {"energy null", R"({"energy":null})", Status::Normalised, defaults, "energy is null"},
      {"upgrades short", R"({"upgrades":[3,2]})", Status::Normalised,
       [](PlayerData& d) { *d.upgrades = {3, 2, 0, 0, 0, 0, 0, 0, 0, 0}; }, "2 entries"},
      {"upgrades long", R"({"upgrades":[1,2,3,4,5,6,7,8,9,10,11,12]})", Status::Normalised,
       [](PlayerData& d) { *d.upgrades = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }, "12 entries"},
      {"upgrades empty", R"({"upgrades":[]})", Status::Normalised, defaults, "0 entries"},
      {"upgrades not an array", R"({"upgrades":{"0":4}})", Status::Normalised, defaults,
       "upgrades is object"},
      {"upgrade entries unusable", R"({"upgrades":[2,-1,"x",1e300,null,0.5,0,0,0,0]})", Status::Normalised,
       [](PlayerData& d) {
         *d.upgrades = {2, 0, 0, static_cast<float>(PlayerData::maxUpgrades(3)), 0, 1, 0, 0, 0, 0};
       },
       "upgrades[3]"},
      {"upgrades not whole", R"({"upgrades":[1.5,2.4,0,0,0,0,0,0,0,0]})", Status::Normalised,
       [](PlayerData& d) { *d.upgrades = {2, 2, 0, 0, 0, 0, 0, 0, 0, 0}; }, "upgrades[0] 1.5 -> 2"},
      // From about 1030 upgrades level 0's income would be infinite.
      {"upgrades past what a level can hold", R"({"upgrades":[1030,0,0,0,0,0,0,0,0,262]})",
       Status::Normalised,
       [](PlayerData& d) {
         *d.upgrades = {static_cast<float>(PlayerData::maxUpgrades(0)), 0, 0, 0, 0, 0, 0, 0, 0,
                        static_cast<float>(PlayerData::maxUpgrades(9))};
       },
       "upgrades[0] 1030 -> 992"},
      {"countdowns past their full length", R"({"lastEnergyTimer":1e12,"lastGemAdTimer":3601})",
       Status::Normalised,
       [](PlayerData& d) {
         // The limits are the full countdown lengths: 1e12 is cut to 180, and 3601, one past the
         // end, to 3600.
         d.lastEnergyTimer = 180;
         d.lastGemAdTimer = 3600;
       },
       "lastEnergyTimer 1000000000000 -> 180"},
      {"first level without upgrade", R"({"upgrades":[0,0,0,0,0,0,0,0,0,0]})", Status::Normalised, defaults,
       "upgrades[0] 0 -> 1"},
      {"negative stamps", R"({"lastOnline":-5,"lastEnergyTimer":-1,"lastGemAdTimer":-3600})",
       Status::Normalised, defaults, "lastOnline -5 -> 0"},
      {"stamps beyond 64 bits", R"({"lastOnline":1e30,"lastEnergyTimer":18446744073709551615})",
       Status::Normalised, defaults, "lastEnergyTimer"},
      {"stamp mistyped", R"({"lastGemAdTimer":"soon","lastOnline":[1]})", Status::Normalised, defaults,
       "lastGemAdTimer is string"},
      {"deeply nested junk", R"({"coin":)" + std::string(10000, '[') + std::string(10000, ']') + "}",
       Status::Normalised, defaults, "coin is array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read separately because fromJson returns the record alone, without the status.
    EXPECT_EQ(PlayerData::readJson(c.text).status, c.status);

    std::vector<std::string> log;
    const PlayerData read =
        PlayerData::fromJson(c.text, [&](const std::string& line) { log.push_back(line); });
    PlayerData expected;
    c.expect(expected);
    expectSameRecord(read, expected);
    // Exactly one line is expected however many members were mended. The check must come before
    // log[0], which would be out of range on an empty log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], HasSubstr(c.logged));
  }
}

// The bound is as high as it can be: one more upgrade and the level's next price would leave
// the range the economy keeps its figures in; it follows the tuning's prices and sell-limit base.
TEST(PlayerData, EachLevelHoldsAsManyUpgradesAsKeepItsPricesInRange) {
  EconomyTuning pricier;
  // Only level 3 gets this price, while the larger base below applies to each level, so the loop
  // covers bounds moved by price and by base.
  pricier.levelPrices[3] = 1e40;
  pricier.firstLevelPrice = 500;
  pricier.sellLimitBase = 3;
  for (const EconomyTuning& tuning : {EconomyTuning{}, pricier}) {
    for (int i = 0; i < PlayerData::kLevelCount; ++i) {
      SCOPED_TRACE(i);
      const double price = levelPrice(tuning, i);
      // The factor by which the price grows with each upgrade. For the pricier tuning it is 0 + 3
      // = 3 at level 0 and 9 + 3 = 12 at level 9.
      const double base = i + tuning.sellLimitBase;
      const int most = PlayerData::maxUpgrades(i, tuning);
      // An absolute floor. The two checks below only relate the bound to the range, so they would
      // also hold for a range too small to play in.
      EXPECT_GT(most, 150);
      // Together these two lines pin the bound exactly: since the base is above 1, the amount
      // grows with the exponent, and only one count can satisfy both.
      EXPECT_LE(price * std::pow(base, most + 1), PlayerData::kMaxLevelAmount);
      EXPECT_GT(price * std::pow(base, most + 2), PlayerData::kMaxLevelAmount);
    }
  }
  EXPECT_LT(PlayerData::maxUpgrades(3, pricier), PlayerData::maxUpgrades(3));
}

// A price so small, or a base so close to 1, that the range is out of reach of any play leaves
// the level unbounded instead of overflowing the count.
TEST(PlayerData, ALevelThatCannotLeaveTheRangeHasNoBound) {
  EconomyTuning tiny;
  tiny.firstLevelPrice = 1e-9;
  EconomyTuning flat;
  // At level 0 the base is 0 + 1.0000001, so doubling the price takes about 6.9 million upgrades.
  // Even the largest 32-bit int gives only some 310 doublings.
  flat.sellLimitBase = 1.0000001;
  for (const EconomyTuning& tuning : {tiny, flat}) {
    EXPECT_EQ(PlayerData::maxUpgrades(0, tuning), std::numeric_limits<int>::max());
  }
  // Only level 0 is flat: at level 1 the base is 1 + 1.0000001, about 2, so the price soon leaves
  // the range and a bound is needed.
  EXPECT_LT(PlayerData::maxUpgrades(1, flat), std::numeric_limits<int>::max());
}

// A tuning with more energy and longer countdowns keeps what a record holds within them, and
// still mends what lies beyond them.
TEST(PlayerData, ReadsWithinTheTuningsRanges) {
  EconomyTuning slow;
  slow.maxEnergy = 20;
  slow.energyRegenTime = 300;
  slow.freeGemAdTime = 7200;
  // Each value lies between today's limit and the slow tuning's: 15 between 10 and 20, 250 between
  // 180 and 300, 7000 between 3600 and 7200. The same text can therefore be clean under one tuning
  // and mended under the other.
  const std::string within = R"({"energy":15,"lastEnergyTimer":250,"lastGemAdTimer":7000})";
  const PlayerData::ReadResult kept = PlayerData::readJson(within, slow);
  EXPECT_EQ(kept.status, Status::Clean) << kept.problem;
  EXPECT_EQ(kept.record.energy, 15);
  EXPECT_EQ(kept.record.lastEnergyTimer, 250);
  EXPECT_EQ(kept.record.lastGemAdTimer, 7000);

  const PlayerData::ReadResult beyond =
      PlayerData::readJson(R"({"energy":25,"lastEnergyTimer":301,"lastGemAdTimer":7201})", slow);
  // Values past the wider limits are cut to those limits, not to today's: 25 becomes 20, 301
  // becomes 300 and 7201 becomes 7200.
  EXPECT_EQ(beyond.status, Status::Normalised);
  EXPECT_EQ(beyond.record.energy, 20);
  EXPECT_EQ(beyond.record.lastEnergyTimer, 300);
  EXPECT_EQ(beyond.record.lastGemAdTimer, 7200);

  // The same record under today's tuning is held to its ranges.
  const PlayerData::ReadResult today = PlayerData::readJson(within);
  EXPECT_EQ(today.record.energy, 10);
  EXPECT_EQ(today.record.lastEnergyTimer, 180);
  EXPECT_EQ(today.record.lastGemAdTimer, 3600);
}

}  // namespace
}  // namespace game
