// The automation driver as a script sees it: one answer a line, errors answered and skipped,
// and state that outlives the process in the data folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game_process.h"

namespace {

using nlohmann::json;

struct StartFailure {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs the game with `args` and no commands, for a run that must stop before its first answer.
StartFailure runUntilItStops(const std::vector<std::string>& args) {
  std::string command = std::string("'") + e2e::gameBinary() + "' --headless";
  for (const std::string& arg : args) {
    command += " '" + arg + "'";
  }
  command += " 2>&1 </dev/null";
  StartFailure run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    run.output += buffer;
  }
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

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

// What the game needs before its first frame (the data folder, the cloud's address) cannot be had:
// it says why on one line and exits, with nothing thrown at the player.
TEST(Driver, AGameThatCannotStartSaysWhyOnOneLine) {
  e2e::ScratchDir dir;
  const std::string blocker = (dir.path() / "file").string();
  std::ofstream(blocker) << "x";
  const struct {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{"--data-dir", blocker + "/data"}, "data directory " + blocker + "/data"},
      {{"--data-dir", (dir.path() / "data").string(), "--cloud", "ftp://127.0.0.1:1"}, "cloud URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mentions);
    const StartFailure run = runUntilItStops(c.args);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.rfind("candyworks: ", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    EXPECT_NE(run.output.find(c.mentions), std::string::npos) << run.output;
  }
}

}  // namespace
