// The tutorial through the automation driver: a new player walks the whole course from the menu,
// finishes it, and from then on the menu's play button opens the game.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_process.h"

namespace {

using nlohmann::json;

std::string press(const std::string& object) {
  return R"({"cmd":"press","object":")" + object + R"("})";
}
std::string next(int n) {
  return press("TutorialNextButton[" + std::to_string(n) + "]");
}
std::string frames(int n) {
  return R"({"cmd":"frames","n":)" + std::to_string(n) + "}";
}
const std::string kDump = R"({"cmd":"dump"})";

TEST(TutorialDriver, ANewPlayerWalksTheCourseAndIsSentToTheGameAfterwards) {
  e2e::ScratchDir dir;
  const std::vector<std::string> script = {
      R"({"cmd":"idle"})",
      frames(1),
      press("PlayButton"),
      frames(1),
      kDump,  // 4: the tutorial opens on hint 0
      next(0),
      next(1),
      frames(300),
      kDump,  // 8: the scripted pair is caught
      next(2),
      frames(60 * 40),
      kDump,  // 11: the chest screen with hint 3
      next(3),
      press("OpenChestButton"),
      press("OpenChestButton"),
      next(4),
      next(5),
      next(6),
      next(7),
      frames(1),
      next(8),
      frames(310),
      kDump,  // 22: hint 9
      next(9),
      frames(1),
      R"({"cmd":"kv","get":"tutorialCompleted"})",  // 25
      kDump,                                        // 26: the game scene
      R"({"cmd":"load","scene":"MenuScene"})",
      R"({"cmd":"idle"})",
      frames(1),
      press("PlayButton"),
      frames(1),
      kDump,  // 32: the menu now leads to the game
  };
  const e2e::Run run = e2e::runGame(dir.path() / "data", script, {"--seed", "3"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.answers.size(), script.size());
  for (std::size_t i = 0; i < run.answers.size(); ++i)
    ASSERT_EQ(run.answers[i]["ok"], true) << i << ": " << run.rawLines[i];

  auto shown = [](const json& dump, const std::string& name) {
    return dump["objects"][name]["activeInHierarchy"];
  };
  const json& opening = run.answers[4];
  EXPECT_EQ(opening["scene"], "TutorialScene");
  EXPECT_EQ(shown(opening, "TutorialUI[0]"), true);
  EXPECT_EQ(opening["objects"]["IncomeText"]["text"], "1 / min");

  const json& pair = run.answers[8];
  EXPECT_EQ(pair["fields"]["TutorialHandler.tutorialStage"], 1);
  EXPECT_EQ(pair["fields"]["TutorialHandler.crushedCandies"], 51);
  EXPECT_EQ(pair["fields"]["TutorialCubeSpawner.chestDropRate"], 6);
  EXPECT_EQ(pair["objects"]["CandyScore"]["text"], "51");
  EXPECT_EQ(shown(pair, "TutorialUI[2]"), true);

  const json& chest = run.answers[11];
  EXPECT_EQ(chest["fields"]["isPlaying"], false);
  EXPECT_EQ(shown(chest, "ChestPanel"), true);
  EXPECT_EQ(shown(chest, "TutorialUI[3]"), true);

  const json& last = run.answers[22];
  EXPECT_EQ(last["fields"]["level"], 2);
  EXPECT_EQ(last["fields"]["levelUpgrades"][0], 2);
  EXPECT_EQ(last["fields"]["gem"], 0);
  EXPECT_EQ(shown(last, "TutorialUI[9]"), true);

  EXPECT_EQ(run.answers[25]["value"], 1);
  EXPECT_EQ(run.answers[26]["scene"], "GameScene");
  EXPECT_EQ(run.answers[32]["scene"], "GameScene");
}

}  // namespace
