// Tuning documents: the experiment form, its checks, and which variant a player gets.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/tuning_json.h"

namespace game {
namespace {

const char* kTwoVariants = R"({"experiment": "level3-price", "variants": [
  {"name": "today", "share": 0.9, "tuning": {}},
  {"name": "cheaper-level-3", "share": 0.1, "tuning": {"levelPrices": [0, 0, 250000, 0, 0, 0, 0, 0, 0, 0]}}]})";

TEST(TuningDocument, AnExperimentReadsEachVariantOverTodaysValues) {
  const TuningDocument doc = parseTuningDocument(kTwoVariants, "exp.json");
  EXPECT_EQ(doc.experiment, "level3-price");
  ASSERT_EQ(doc.variants.size(), 2u);
  EXPECT_EQ(doc.variants[0].name, "today");
  EXPECT_EQ(doc.variants[0].share, 0.9);
  EXPECT_EQ(levelPrice(doc.variants[0].tuning, 2), 1e6);
  EXPECT_EQ(levelPrice(doc.variants[1].tuning, 2), 250000);
  EXPECT_EQ(doc.variants[1].tuning.tripTimes, EconomyTuning{}.tripTimes);

  // The plain form is one variant for everyone, and tuningToJson reads back as the same values.
  const TuningDocument plain = readTuningDocument(tuningToJson(doc.variants[1].tuning));
  ASSERT_EQ(plain.variants.size(), 1u);
  EXPECT_TRUE(plain.experiment.empty());
  EXPECT_EQ(tuningToJson(plain.variants[0].tuning), tuningToJson(doc.variants[1].tuning));
}

struct BadDocument {
  const char* text;
  const char* message;
};

TEST(TuningDocument, AnExperimentThatCannotBeUsedIsRefusedNamingTheFieldAndWhy) {
  const std::vector<BadDocument> cases = {
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 0.9, "tuning": {}},
                                           {"name": "b", "share": 0.2, "tuning": {}}]})",
       "exp.json: variants: the shares must add up to 1, got 1.1"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 0.5, "tuning": {}},
                                           {"name": "a", "share": 0.5, "tuning": {}}]})",
       "exp.json: variants[1].name: \"a\" names another variant too"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 1.5, "tuning": {}}]})",
       "exp.json: variants[0].share: must be from 0 to 1, got 1.5"},
      {R"({"experiment": "x", "variants": [{"name": "a", "tuning": {}}]})",
       "exp.json: variants[0].share: is missing"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 1, "tuning": {"maxEnergy": 0}}]})",
       "exp.json: variants[0].tuning.maxEnergy: must be from 1 to 10, got 0"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 1, "colour": "red"}]})",
       "exp.json: variants[0].colour: unknown field"},
      {R"({"experiment": "x", "variants": []})", "exp.json: variants: must be an array of 1 to 100 variants"},
      {R"({"experiment": "", "variants": [{"name": "a", "share": 1}]})",
       "exp.json: experiment: must be a name of 1 to 100 characters"},
      {R"({"variants": [{"name": "a", "share": 1}]})",
       "exp.json: experiment: must be a name of 1 to 100 characters"},
      {R"({"experiment": "x", "variants": [{"name": "a", "share": 1}], "levelPrices": []})",
       "exp.json: levelPrices: unknown field"},
  };
  for (const BadDocument& c : cases) {
    try {
      parseTuningDocument(c.text, "exp.json");
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const TuningError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Decimal shares that add up to 1 only up to rounding are fine.
  EXPECT_NO_THROW(parseTuningDocument(R"({"experiment": "x", "variants": [{"name": "a", "share": 0.1},
      {"name": "b", "share": 0.2}, {"name": "c", "share": 0.7}]})",
                                      "exp.json"));
}

// The points are pinned: a report computing variants on its own must find these same numbers.
TEST(ExperimentVariant, ThePointIsTheDocumentedHashOfTheExperimentAndTheUid) {
  EXPECT_DOUBLE_EQ(experimentPoint("level3-price", "abc"), 0.017592752692584757);
  EXPECT_DOUBLE_EQ(experimentPoint("level3-price", "player-1"), 0.8899086267594952);
  EXPECT_DOUBLE_EQ(experimentPoint("other", "abc"), 0.46104665506545905);
}

TEST(ExperimentVariant, EachPlayerKeepsOneVariantAndTheVariantsComeCloseToTheirShares) {
  TuningDocument doc = parseTuningDocument(R"({"experiment": "three-ways", "variants": [
      {"name": "a", "share": 0.5}, {"name": "never", "share": 0}, {"name": "b", "share": 0.3},
      {"name": "c", "share": 0.2}]})",
                                           "exp.json");
  constexpr int kPlayers = 100000;
  std::array<int, 4> counts{};
  int moved = 0;
  for (int i = 0; i < kPlayers; ++i) {
    // Ids that differ only at the end, the hardest case for a hash that mixes little.
    const std::string uid = "player-" + std::to_string(i);
    const std::size_t variant = variantFor(doc, uid);
    ASSERT_LT(variant, 4u);
    ++counts[variant];
    EXPECT_EQ(variantFor(doc, uid), variant) << "the same player, the same variant";
    // Another experiment's draw is its own.
    doc.experiment = "another";
    moved += variantFor(doc, uid) != variant ? 1 : 0;
    doc.experiment = "three-ways";
  }
  // Five standard deviations at most (about 0.8 % of the players for a share of one half).
  EXPECT_NEAR(counts[0], 0.5 * kPlayers, 800);
  EXPECT_EQ(counts[1], 0) << "a variant with no share gets nobody";
  EXPECT_NEAR(counts[2], 0.3 * kPlayers, 730);
  EXPECT_NEAR(counts[3], 0.2 * kPlayers, 640);
  // Independent draws put about 1 - (0.5^2 + 0.3^2 + 0.2^2) = 62 % in another variant.
  EXPECT_NEAR(moved, 0.62 * kPlayers, 1000);

  const TuningDocument one =
      parseTuningDocument(R"({"levelPrices": [0, 0, 5, 0, 0, 0, 0, 0, 0, 0]})", "plain.json");
  EXPECT_EQ(variantFor(one, "anyone"), 0u);
}

}  // namespace
}  // namespace game
