// The automation driver as a script sees it: one answer a line, errors answered and skipped,
// and state that outlives the process in the data folder.

#include <gtest/gtest.h>

#include "game_process.h"

namespace {

using nlohmann::json;

TEST(Driver, LocalStoreValueSurvivesARestart) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";

  // No wait for the menu's sign-in: leaving lets a sign-in under way land (within the quit's
  // bound), so the next start is not a first run, which would turn sound back on.
  const e2e::Run first =
      e2e::runGame(data, {R"({"cmd":"kv","set":{"musicEnabled":0}})", R"({"cmd":"dump"})"});
  ASSERT_EQ(first.exitCode, 0);
  ASSERT_EQ(first.answers.size(), 2u);
  EXPECT_EQ(first.answers[0], json::parse(R"({"ok":true})"));
  EXPECT_TRUE(first.answers[1].value("ok", false));
  EXPECT_EQ(first.answers[1]["scene"], "MenuScene");

  const e2e::Run second = e2e::runGame(data, {R"({"cmd":"kv","get":"musicEnabled"})"});
  ASSERT_EQ(second.answers.size(), 1u);
  EXPECT_EQ(second.answers[0], json::parse(R"({"ok":true,"value":0})"));
}

TEST(Driver, BadLinesAreAnsweredAndTheRunGoesOn) {
  e2e::ScratchDir dir;
  const e2e::Run run = e2e::runGame(dir.path() / "data", {
                                                             "this is not json",
                                                             R"({"cmd":"teleport"})",
                                                             R"(["cmd","frames"])",
                                                             R"({"cmd":"frames","n":-1})",
                                                             R"({"cmd":"load","scene":"NoSuchScene"})",
                                                             R"({"cmd":"kv","set":{"k":1.5}})",
                                                             R"({"cmd":"object","path":"Nothing/0"})",
                                                             R"({"cmd":"kv","get":"absent"})",
                                                         });
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.answers.size(), 8u);
  for (std::size_t i = 0; i + 1 < run.answers.size(); ++i) {
    SCOPED_TRACE(run.rawLines[i]);
    EXPECT_EQ(run.answers[i]["ok"], false);
    EXPECT_TRUE(run.answers[i]["error"].is_string());
  }
  EXPECT_EQ(run.answers.back(), json::parse(R"({"ok":true,"value":null})"));
}

TEST(Driver, SimulatedClockFollowsFramesAndCommands) {
  e2e::ScratchDir dir;
  const e2e::Run run = e2e::runGame(dir.path() / "data",
                                    {R"({"cmd":"clock"})", R"({"cmd":"frames","n":120,"dt":0.5})",
                                     R"({"cmd":"clock","advance":40})", R"({"cmd":"clock","set":5})"},
                                    {"--clock", "1000"});
  ASSERT_EQ(run.answers.size(), 4u);
  EXPECT_EQ(run.answers[0]["now"], 1000);
  EXPECT_EQ(run.answers[2]["now"], 1100);
  EXPECT_EQ(run.answers[3]["now"], 5);
}

TEST(Driver, AnonymousSignInPersistsAcrossRuns) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";
  const e2e::Run first = e2e::runGame(data, {R"({"cmd":"auth","signin":true})"});
  ASSERT_EQ(first.answers.size(), 1u);
  ASSERT_TRUE(first.answers[0]["uid"].is_string());
  const std::string uid = first.answers[0]["uid"];

  const e2e::Run second = e2e::runGame(
      data, {R"({"cmd":"auth"})", R"({"cmd":"cloud","put":"users/)" + uid + R"(","json":"{\"coin\":5}"})",
             R"({"cmd":"cloud","get":"users/)" + uid + R"("})", R"({"cmd":"quit"})"});
  ASSERT_EQ(second.answers.size(), 4u);
  EXPECT_EQ(second.answers[0]["uid"], uid);
  EXPECT_EQ(second.answers[1]["ok"], true);
  EXPECT_EQ(json::parse(second.answers[2]["json"].get<std::string>()), json::parse(R"({"coin":5})"));
}

}  // namespace
