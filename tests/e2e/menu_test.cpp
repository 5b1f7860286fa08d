// The menu through the automation driver over the embedded cloud: a new player is signed in and
// sent to the tutorial; once the tutorial is done, the next run goes to the game.

#include <gtest/gtest.h>

#include <string>

#include "game_process.h"

namespace {

using nlohmann::json;

// Looks names up with at(), so a missing object throws and fails the test; operator[] on a const
// json has no defined result for a missing key.
const json& object(const json& dump, const std::string& name) {
  return dump.at("objects").at(name);
}

// One run covers the whole path, and the checks pick answers by their place in the script: 0 is
// the dump before any waiting, 3 the dump once the menu is ready, 4 the account, 5 the button list
// and 8 the dump after the press. A command added in between shifts these indexes.
TEST(Menu, NewPlayerIsSignedInAndPlayLeadsToTheTutorial) {
  e2e::ScratchDir dir;
  const e2e::Run run = e2e::runGame(dir.path() / "data", {
                                                             R"({"cmd":"dump"})",
                                                             R"({"cmd":"idle"})",
                                                             R"({"cmd":"frames","n":1})",
                                                             R"({"cmd":"dump"})",
                                                             R"({"cmd":"auth"})",
                                                             R"({"cmd":"buttons"})",
                                                             R"({"cmd":"press","object":"PlayButton"})",
                                                             R"({"cmd":"frames","n":1})",
                                                             R"({"cmd":"dump"})",
                                                         });
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.answers.size(), 9u);
  // Stops at the first refused command and prints its raw line, since the checks below rely on
  // every step having worked.
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << run.rawLines[i];
  }

  const json& opening = run.answers[0];
  EXPECT_EQ(opening["scene"], "MenuScene");
  // The first dump is taken before the idle command, while the loading cover is still up.
  EXPECT_EQ(object(opening, "LoadingPanel")["active"], true);
  EXPECT_EQ(object(opening, "CoinText")["text"], "0");

  const json& ready = run.answers[3];
  EXPECT_EQ(ready["fields"]["readyToPlay"], true);
  EXPECT_EQ(object(ready, "LoadingPanel")["active"], false);
  EXPECT_EQ(object(ready, "CoinText")["text"], "0");
  EXPECT_EQ(object(ready, "MusicTick")["active"], true);
  EXPECT_EQ(object(ready, "SoundTick")["active"], true);
  EXPECT_EQ(ready["log"], json::array());
  ASSERT_TRUE(run.answers[4]["uid"].is_string());
  // The script's auth command does not ask for a sign-in, so the id it reports must be that of the
  // user the menu already holds.
  EXPECT_EQ(ready["fields"]["user"], run.answers[4]["uid"]);

  // Stays false both when the button is not listed and when it is listed with another operation.
  bool playListed = false;
  for (const json& b : run.answers[5]["buttons"]) {
    if (b["object"] == "PlayButton") {
      playListed = b["op"] == "onPlayButtonPressed";
    }
  }
  EXPECT_TRUE(playListed);

  EXPECT_EQ(run.answers[8]["scene"], "TutorialScene");
}

// Three runs share one data folder, which is all that carries the account, the record and the
// tutorial flag from one process to the next.
TEST(Menu, ReturningPlayerSeesTheirCoinsAndGoesToTheGameOnceTheTutorialIsDone) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";
  const e2e::Run first = e2e::runGame(data, {R"({"cmd":"idle"})", R"({"cmd":"auth"})"});
  ASSERT_EQ(first.answers.size(), 2u);
  ASSERT_TRUE(first.answers[1]["uid"].is_string()) << first.rawLines[1];
  const std::string uid = first.answers[1]["uid"];

  // The order matters: the get reads the record left by the first run before the put replaces it
  // with 1500 coins and level 2. The last command then marks the tutorial as done, which is what
  // sends the play button to the game.
  const e2e::Run setup = e2e::runGame(
      data, {R"({"cmd":"cloud","get":"users/)" + uid + R"("})",
             R"({"cmd":"cloud","put":"users/)" + uid + R"(","json":"{\"coin\":1500,\"level\":2}"})",
             R"({"cmd":"kv","set":{"tutorialCompleted":1}})"});
  ASSERT_EQ(setup.answers.size(), 3u);
  // The first run left the default record behind.
  ASSERT_TRUE(setup.answers[0]["json"].is_string()) << setup.rawLines[0];
  // The answer carries the record as a string of JSON text, so it needs a parse of its own.
  const json stored = json::parse(setup.answers[0]["json"].get<std::string>());
  EXPECT_EQ(stored["coin"], 0);
  EXPECT_EQ(stored["level"], 1);
  EXPECT_EQ(stored["energy"], 10);
  EXPECT_EQ(setup.answers[1]["ok"], true);

  const e2e::Run second = e2e::runGame(data, {
                                                 R"({"cmd":"idle"})",
                                                 R"({"cmd":"frames","n":1})",
                                                 R"({"cmd":"dump"})",
                                                 R"({"cmd":"press","object":"PlayButton"})",
                                                 R"({"cmd":"frames","n":1})",
                                                 R"({"cmd":"dump"})",
                                             });
  ASSERT_EQ(second.answers.size(), 6u);
  const json& menu = second.answers[2];
  EXPECT_EQ(menu["scene"], "MenuScene");
  EXPECT_EQ(menu["fields"]["tutorialCompleted"], true);
  // The coin text is shortened from a thousand up: the 1500 stored by the setup run reads 1.5 K.
  EXPECT_EQ(object(menu, "CoinText")["text"], "1.5 K");
  EXPECT_EQ(object(menu, "LoadingPanel")["active"], false);
  EXPECT_EQ(second.answers[3]["ok"], true);
  // The same press led to TutorialScene in the test above; here the flag is set.
  EXPECT_EQ(second.answers[5]["scene"], "GameScene");
}

}  // namespace
