// Rewarded ads through the automation driver over the embedded cloud: the free gem on the game
// scene, paid only when the house ad's countdown has run out.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game_process.h"

namespace {

using nlohmann::json;

// Returns exactly five commands, and the test reads its first dump by position, so adding or
// removing a step here shifts that index.
std::vector<std::string> toGameScene() {
  return {R"({"cmd":"idle"})", R"({"cmd":"frames","n":1})", R"({"cmd":"load","scene":"GameScene"})",
          R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})"};
}

// Makes an ad available before the press, then ends it with `ending`, which is pasted unescaped
// into the JSON and so must hold no quotes or backslashes. The dump has to stay last because the
// test reads the outcome from the final answer.
std::vector<std::string> watchFreeGemAd(const std::string& ending) {
  return {R"({"cmd":"ads","fill":true})",
          R"({"cmd":"idle"})",
          R"({"cmd":"frames","n":2})",
          R"({"cmd":"press","object":"VideoAdButton"})",
          R"({"cmd":"idle"})",
          R"({"cmd":"frames","n":1})",
          R"({"cmd":"ads","finish":")" + ending + R"("})",
          R"({"cmd":"idle"})",
          R"({"cmd":"frames","n":1})",
          R"({"cmd":"dump"})"};
}

struct FreeGemCase {
  const char* ending;
  bool paid;
  // GoogleTest finds this friend by argument-dependent lookup and prints the ending instead of the
  // struct's raw bytes.
  friend void PrintTo(const FreeGemCase& c, std::ostream* out) { *out << c.ending; }
};

class FreeGemAd : public ::testing::TestWithParam<FreeGemCase> {};

TEST_P(FreeGemAd, RewardPaysGemsAndStartsTheHourCloseEarlyPaysNothing) {
  e2e::ScratchDir dir;
  std::vector<std::string> script = toGameScene();
  script.push_back(R"({"cmd":"dump"})");
  for (const std::string& line : watchFreeGemAd(GetParam().ending)) {
    script.push_back(line);
  }
  const e2e::Run run = e2e::runGame(dir.path() / "data", script);
  ASSERT_EQ(run.exitCode, 0);
  // One answer per command keeps answer indices equal to script indices, which the lookups below
  // rely on.
  ASSERT_EQ(run.answers.size(), script.size());
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << run.rawLines[i];
  }

  // The steps from toGameScene take answers 0 to 4, so the dump pushed right after them is answer
  // 5.
  const json& before = run.answers[5];
  ASSERT_EQ(before["scene"], "GameScene");
  EXPECT_EQ(before["fields"]["gem"], 0);
  EXPECT_EQ(before["fields"]["isFreeGemAd"], true);
  EXPECT_EQ(before["objects"]["FreeGemAdTimerText"]["text"], "Free Gem");

  const json& after = run.answers.back();
  const double gem = after["fields"]["gem"].get<double>();
  const double timer = after["fields"]["freeGemAdTimer"].get<double>();
  if (GetParam().paid) {
    // One to twenty gems at level 1; the hour starts with the reward and one frame has run since.
    EXPECT_GE(gem, 1);
    EXPECT_LE(gem, 20);
    EXPECT_EQ(after["fields"]["isFreeGemAd"], false);
    EXPECT_GT(timer, 3599.0);
    EXPECT_LE(timer, 3600.0);
    // The label drops the fraction of a second: a timer of 3599.98 is 59 minutes and 59.98
    // seconds, shown as 59:59.
    EXPECT_EQ(after["objects"]["FreeGemAdTimerText"]["text"], "59:59");
    EXPECT_EQ(after["objects"]["VideoAdButton"]["enabled"], false);
  } else {
    EXPECT_EQ(gem, 0);
    EXPECT_EQ(after["fields"]["isFreeGemAd"], true);
    EXPECT_EQ(after["objects"]["FreeGemAdTimerText"]["text"], "Free Gem");
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, FreeGemAd,
                         ::testing::Values(FreeGemCase{"reward", true}, FreeGemCase{"close", false}),
                         [](const auto& info) { return std::string(info.param.paid ? "Reward" : "Close"); });

}  // namespace
