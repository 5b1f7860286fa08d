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
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << i << ": " << run.rawLines[i];
  }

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

// The settings panel's way into the tutorial, and back through Skip: what the player earned on
// the economy screen (passive income, a booster's sale, the gems it cost) is all still there.
TEST(TutorialDriver, AVisitFromTheSettingsKeepsWhatWasEarnedSinceTheLastSave) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";
  const e2e::Run signUp = e2e::runGame(data, {R"({"cmd":"idle"})", R"({"cmd":"auth"})"});
  ASSERT_EQ(signUp.answers.size(), 2u);
  ASSERT_TRUE(signUp.answers[1]["uid"].is_string()) << signUp.rawLines[1];
  const std::string uid = signUp.answers[1]["uid"];
  const std::string record =
      R"({"coin":0,"candy":20,"gem":100,"level":2,"energy":10,)"
      R"("upgrades":[1,1,0,0,0,0,0,0,0,0],"lastOnline":0,"lastEnergyTimer":0,"lastGemAdTimer":0})";

  const std::vector<std::string> script = {
      R"({"cmd":"cloud","put":"users/)" + uid + R"(","json":)" + json(record).dump() + "}",
      R"({"cmd":"load","scene":"GameScene"})",
      R"({"cmd":"idle"})",
      frames(2),
      R"({"cmd":"call","op":"boost","args":[0]})",
      R"({"cmd":"frames","n":300,"dt":1})",
      kDump,  // 6: before leaving
      press("SettingsButton"),
      press("TutorialButton"),
      frames(1),
      press("SkipTutorialButton"),
      frames(1),
      R"({"cmd":"idle"})",
      frames(2),
      kDump,  // 14: back on the economy screen
  };
  const e2e::Run run = e2e::runGame(data, script);
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.answers.size(), script.size());
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << i << ": " << run.rawLines[i];
  }

  const json& before = run.answers[6]["fields"];
  EXPECT_EQ(before["coin"], 604);  // four payments of 101 a minute and one boosted load of 20
  EXPECT_EQ(before["gem"], 80);
  const json& back = run.answers[14];
  EXPECT_EQ(back["scene"], "GameScene");
  EXPECT_EQ(back["objects"]["LoadingPanel"]["active"], false);
  EXPECT_EQ(back["fields"]["coin"], before["coin"]);
  EXPECT_EQ(back["fields"]["candy"], before["candy"]);
  EXPECT_EQ(back["fields"]["gem"], before["gem"]);
}

// Skipped in stage 1 once the chest cube was caught, then opened again from the settings: the
// second visit starts with hint 0 alone, as the first did.
TEST(TutorialDriver, ASecondVisitFromTheSettingsStartsWithTheFirstHintAlone) {
  e2e::ScratchDir dir;
  const std::vector<std::string> script = {
      R"({"cmd":"idle"})",
      frames(1),
      press("PlayButton"),
      frames(1),
      next(0),
      next(1),
      frames(300),
      kDump,  // 7: the scripted pair is caught, hint 2 up
      press("SkipTutorialButton"),
      frames(1),
      R"({"cmd":"idle"})",
      frames(2),
      press("SettingsButton"),
      press("TutorialButton"),
      frames(2),
      kDump,  // 15: the tutorial again
  };
  const e2e::Run run = e2e::runGame(dir.path() / "data", script, {"--seed", "3"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.answers.size(), script.size());
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << i << ": " << run.rawLines[i];
  }
  ASSERT_EQ(run.answers[7]["objects"]["TutorialUI[2]"]["activeInHierarchy"], true);

  const json& again = run.answers[15];
  ASSERT_EQ(again["scene"], "TutorialScene");
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(again["objects"]["TutorialUI[" + std::to_string(n) + "]"]["activeInHierarchy"], n == 0) << n;
  }
  EXPECT_EQ(again["fields"]["TutorialHandler.tutorialStage"], 0);
}
