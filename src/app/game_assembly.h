#pragma once
// The game as every front of it assembles it: the cloud connection with its sign-in and records,
// the ad network, the engine, the game's services, the live tuning and the scenes. What differs
// between the desktop (app::Session) and the browser (web_main.cpp) is handed in: the local store,
// the wall clock, the connection's settings (service, outbox, how reads behave offline), the ads'
// settings and the pace of their countdowns. The store and the clock must outlive the assembly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "game/persistence/live_tuning.h"
#include "game/services.h"
#include "platform/ads/house_ad_network.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"
#include "platform/cloud/tuning_feed.h"
#include "platform/key_value_store.h"
#include "platform/wall_clock.h"

namespace app {

struct AssemblyParts {
  platform::KeyValueStore& store;
  platform::WallClock& clock;
  std::filesystem::path dataDir;  // the signed-in user's file lives here
  platform::cloud::ConnectionSettings connection;
  platform::ads::HouseAdSettings ads;
  std::uint64_t seed = 5489u;
  // The ads' countdowns follow this clock (seconds) when set, the real one otherwise.
  std::function<double()> adClock;
};

class GameAssembly {
 public:
  // Nothing when the cloud connection cannot be opened, with its one-line reason in `error`.
  static std::unique_ptr<GameAssembly> open(AssemblyParts parts, std::string* error);
  ~GameAssembly();
  GameAssembly(const GameAssembly&) = delete;
  GameAssembly& operator=(const GameAssembly&) = delete;

  // Starts the fetch of the tuning in force (ahead of the menu's sign-in on the one connection,
  // so it has landed by the time the player can press Play), then loads the first scene and runs
  // its start-up.
  void startGame();
  // One game frame of `dt` seconds: the tuning's arrival, the ads' countdowns, the engine frame.
  void frame(float dt);

  engine::Engine& engine() { return *engine_; }
  platform::cloud::Connection& connection() { return *connection_; }
  platform::cloud::Auth& auth() { return *auth_; }
  platform::cloud::Database& database() { return *database_; }
  platform::ads::HouseAdNetwork& ads() { return *ads_; }
  game::LiveTuning& liveTuning() { return *liveTuning_; }

 private:
  GameAssembly() = default;

  // The tuning fetch's completion can run while the destructor closes the connection: these go
  // only after that, with the members.
  std::unique_ptr<platform::cloud::TuningFeed> tuningFeed_;
  std::unique_ptr<game::LiveTuning> liveTuning_;
  std::unique_ptr<platform::cloud::Connection> connection_;
  std::unique_ptr<platform::cloud::Auth> auth_;
  std::unique_ptr<platform::cloud::Database> database_;
  std::unique_ptr<platform::ads::HouseAdNetwork> ads_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<game::Services> services_;
};

}  // namespace app
