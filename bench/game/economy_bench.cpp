// One economy frame of the game scene's controller at its busiest steady state: all ten levels
// unlocked, every vehicle on a trip, every booster held (waiting for stock), the energy and
// free-gem countdowns running and their labels rewritten each frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "game/economy/game_handler.h"
#include "game/scenes/scenes.h"
#include "platform/ads/house_ad_network.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"
#include "platform/memory_key_value_store.h"
#include "platform/simulated_wall_clock.h"

namespace {

// Everything the scene needs, with no signed-in player so nothing reaches the network; the
// economy state is then set by hand.
struct Game {
  Game() {
    std::string pattern = (std::filesystem::temp_directory_path() / "candyworks-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    dataDir = pattern;
    platform::cloud::ConnectionSettings settings;
    settings.serviceUrl = "http://127.0.0.1:9";
    std::string error;
    connection = platform::cloud::Connection::open(settings, &error);
    if (!connection) throw std::runtime_error(error);
    auth = std::make_unique<platform::cloud::Auth>(*connection, dataDir);
    database = std::make_unique<platform::cloud::Database>(*connection, *auth);
    services = std::make_unique<game::Services>(
        game::Services{store, clock, *auth, *database, ads, [this] { return engine.time().timeAsDouble(); }});
    game::registerScenes(engine.scenes(), *services);
    engine.loadSceneNow(game::kGameScene);
    engine.frame(1.0f / 60.0f);
    handler = dynamic_cast<game::GameHandler*>(game::findController(engine.scene()));
  }
  ~Game() {
    engine.scenes().loadSceneNow(game::kMenuScene);
    services.reset();
    database.reset();
    auth.reset();
    connection.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
  }

  std::filesystem::path dataDir;
  platform::MemoryKeyValueStore store;
  platform::SimulatedWallClock clock{1'700'000'000};
  platform::ads::HouseAdNetwork ads;
  engine::Engine engine;
  std::unique_ptr<platform::cloud::Connection> connection;
  std::unique_ptr<platform::cloud::Auth> auth;
  std::unique_ptr<platform::cloud::Database> database;
  std::unique_ptr<game::Services> services;
  game::GameHandler* handler = nullptr;
};

void BM_EconomyFrameAllLevelsBusy(benchmark::State& state) {
  Game game;
  game::GameHandler& h = *game.handler;
  h.level = game::kLevelCount;
  for (int i = 0; i < game::kLevelCount; ++i) {
    h.levelPrices[i] = std::pow(1000.0, i);
    h.levelUpgrades[i] = 3;
    h.sellLimits[i] = h.levelPrices[i] * 8;
    h.incomes[i] = h.sellLimits[i] / 20;
    h.income += h.incomes[i];
    h.isTransportRegen[i] = true;
    h.levelBoosters[i] = true;
    h.transportRegenTimers[i] = 1e9f;  // trips that never end within the run
  }
  h.candy = 0;  // boosters wait for stock: they stay held every frame
  h.energy = 3;
  h.isEnergyRegen = true;
  h.energyRegenTimer = 1e9f;
  h.isFreeGemAd = false;
  h.freeGemAdTimer = 1e9f;
  for (auto _ : state) {
    h.update();
    benchmark::DoNotOptimize(h.coin);
  }
  state.SetLabel(h.levelBoosters[9] && h.isTransportRegen[9] ? "ten trips, ten boosters held"
                                                             : "state changed");
}
BENCHMARK(BM_EconomyFrameAllLevelsBusy);

}  // namespace

BENCHMARK_MAIN();
