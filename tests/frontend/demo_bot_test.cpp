// The demo's bot plays real candy games: the scene's own play button, the engine's pointer, the
// physics and the spawners as a player meets them. Each of ten seeded games is a case of its own
// (they run in parallel) and must catch at least 20 pumpkins, so the ten average at least 20 too:
// the field is playable and the steering follows the pointer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/demo.h"
#include "app/driver.h"
#include "app/session.h"
#include "engine/engine.h"

namespace app {
namespace {

BotGame playSeeded(std::uint64_t seed) {
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("candyworks-bot-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  BotGame game;
  {
    SessionOptions options;
    options.dataDir = dir;
    options.seed = seed;
    options.simulatedClock = true;
    options.clockStart = 1'700'000'000;
    std::string error;
    const std::unique_ptr<Session> opened = Session::open(options, &error);
    if (opened == nullptr) {
      ADD_FAILURE() << error;
      return game;
    }
    Session& session = *opened;
    session.startGame();
    Driver driver(session);
    // The menu signs the new player in and writes the default record first, as when a player
    // waits for the menu; then straight to the economy screen, as after the tutorial.
    driver.handle({{"cmd", "idle"}});
    driver.handle({{"cmd", "frames"}, {"n", 1}});
    driver.handle({{"cmd", "kv"}, {"set", {{"tutorialCompleted", 1}}}});
    driver.handle({{"cmd", "load"}, {"scene", "GameScene"}});
    for (int i = 0; i < 3; ++i) {
      driver.handle({{"cmd", "idle"}});
      driver.handle({{"cmd", "frames"}, {"n", 10}});
    }
    game = playCandyGame(session, driver, 90.0);
  }
  std::filesystem::remove_all(dir);
  return game;
}

class DemoBotTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(DemoBotTest, CatchesTwentyPumpkinsAGame) {
  const BotGame game = playSeeded(GetParam());
  ASSERT_TRUE(game.started) << game.how;
  EXPECT_GE(game.pumpkins, 20) << "pumpkins: " << game.pumpkins << (game.ended ? "" : "+");
}

INSTANTIATE_TEST_SUITE_P(Seeds, DemoBotTest, ::testing::Range<std::uint64_t>(1, 11),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                           return "seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace app
