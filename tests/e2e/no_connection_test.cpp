// With the cloud out of reach when a scene needs it, the loading cover says the game is waiting
// for the connection and keeps trying; once the cloud is back the scene goes on by itself.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "../cloud/service_process.h"
#include "game_process.h"

namespace {

using nlohmann::json;

// Compared as a whole with the text on the loading cover, so the single ellipsis character at its
// end must match too.
const std::string kWaiting = "No connection. Retrying…";

// Every answer of `run` succeeded.
void expectAllOk(const e2e::Run& run) {
  ASSERT_EQ(run.exitCode, 0);
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << i << ": " << run.rawLines[i];
  }
}

// The first idle and frame run while the cloud is still online, so the menu can finish its sign-in
// and the outage meets only the game scene's record. No command reloads the scene after the cloud
// returns: answer 11 must show it open through its own retries.
TEST(NoConnection, TheGameSceneWaitsForTheRecordAndOpensOnceTheCloudIsBack) {
  e2e::ScratchDir dir;
  const e2e::Run run = e2e::runGame(
      dir.path() / "data",
      {
          R"({"cmd":"idle"})", R"({"cmd":"frames","n":1})", R"({"cmd":"cloud","mode":"offline"})",
          R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})", R"({"cmd":"frames","n":120})",
          R"({"cmd":"dump"})",  // 6: waiting
          R"({"cmd":"cloud","mode":"online"})", R"({"cmd":"frames","n":400})", R"({"cmd":"idle"})",
          R"({"cmd":"frames","n":2})",
          R"({"cmd":"dump"})",  // 11: open
      });
  expectAllOk(run);
  const json& waiting = run.answers[6];
  // After 120 frames offline the cover must still be up, with the waiting text on it.
  EXPECT_EQ(waiting["objects"]["LoadingPanel"]["active"], true);
  EXPECT_EQ(waiting["objects"]["LoadingText"]["text"], kWaiting);
  const json& open = run.answers[11];
  EXPECT_EQ(open["fields"]["recordLoaded"], true);
  EXPECT_EQ(open["objects"]["LoadingPanel"]["active"], false);
  // Level 1 is the default record's level, as this player has never played.
  EXPECT_EQ(open["fields"]["level"], 1);
}

// The commands are fed one at a time because the service has to be started again while the game is
// running, which a script file cannot do.
TEST(NoConnection, TheFirstSignInIsTriedAgainUntilTheServiceAnswers) {
  cloud::testing::TempDir cloudDir;
  std::string error;
  // Port 0 lets the system pick a free port, read back below once the service is up.
  auto service = cloud::testing::ServiceProcess::start(
      {"--listen", "127.0.0.1:0", "--db", "sqlite:" + cloudDir.file("cloud.db"), "--access-log", "off"}, {},
      cloudDir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  // The service goes away; its port is where the game will look for it.
  const std::string port = std::to_string(service->port());
  service->signal(SIGKILL);
  // The old process has to be gone before the game starts, or the first sign-in might still reach
  // it.
  service->wait(5000);

  e2e::ScratchDir dir;
  e2e::GameProcess game(dir.path() / "data", {"--cloud", "http://127.0.0.1:" + port});
  ASSERT_EQ(game.send(R"({"cmd":"idle"})")["ok"], true);
  ASSERT_EQ(game.send(R"({"cmd":"frames","n":60})")["ok"], true);
  const json waiting = game.send(R"({"cmd":"dump"})");
  EXPECT_EQ(waiting["objects"]["LoadingPanel"]["active"], true);
  EXPECT_EQ(waiting["objects"]["LoadingText"]["text"], kWaiting);
  EXPECT_EQ(waiting["fields"]["readyToPlay"], false);

  // The game was given its address at the start, so the new service must listen on the very same
  // port.
  service = cloud::testing::ServiceProcess::start(
      {"--listen", "127.0.0.1:" + port, "--db", "sqlite:" + cloudDir.file("cloud.db"), "--access-log", "off"},
      {}, cloudDir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  // The frames give the waiting menu time to try again, idle lets the request finish, and one more
  // frame lets the menu show the result.
  ASSERT_EQ(game.send(R"({"cmd":"frames","n":400})")["ok"], true);
  ASSERT_EQ(game.send(R"({"cmd":"idle"})")["ok"], true);
  ASSERT_EQ(game.send(R"({"cmd":"frames","n":1})")["ok"], true);
  const json ready = game.send(R"({"cmd":"dump"})");
  EXPECT_EQ(ready["fields"]["readyToPlay"], true);
  EXPECT_EQ(ready["objects"]["LoadingPanel"]["active"], false);
  EXPECT_TRUE(game.send(R"({"cmd":"auth"})")["uid"].is_string());
  ASSERT_EQ(game.send(R"({"cmd":"quit"})")["ok"], true);
  // Collects the exit code after the quit command; the destructor then has nothing left to wait
  // for.
  EXPECT_EQ(game.finish(), 0);
}

}  // namespace
