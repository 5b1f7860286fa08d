#pragma once
// The desktop's composition root: the data folder, the local store (SQLite), the clocks and the
// cloud (embedded on loopback or remote), around the game as GameAssembly puts it together (the
// browser's is web_main.cpp, around the same assembly). The desktop window, the headless driver and
// the demo all run one Session.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/embedded_cloud.h"
#include "app/game_assembly.h"
#include "engine/engine.h"
#include "game/persistence/live_tuning.h"
#include "platform/ads/house_ad_network.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"
#include "platform/key_value_store.h"
#include "platform/simulated_wall_clock.h"
#include "platform/wall_clock.h"

namespace app {

struct SessionOptions {
  std::optional<std::filesystem::path> dataDir;  // default: $XDG_DATA_HOME/candyworks
  std::uint64_t seed = 5489u;
  bool simulatedClock = false;             // headless runs: the clock follows frame time
  std::optional<std::int64_t> clockStart;  // --clock; default now
  std::string cloudUrl;                    // empty: the embedded cloud
  int screenWidth = 540;
  int screenHeight = 960;
  bool echoLog = false;  // copy game log lines to stderr
};

class Session {
 public:
  // In the data folder: the saves still to be sent to the cloud (a private file).
  static constexpr const char* kOutboxFileName = "cloud-outbox.json";

  // Nothing when the data folder, the local store or the cloud cannot be set up, with a one-line
  // reason put into `error` (when given).
  static std::unique_ptr<Session> open(const SessionOptions& options, std::string* error);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the fetch of the tuning in force, loads the first scene ("MenuScene") and runs its
  // start-up.
  void startGame();
  // One frame of `dt` seconds: the ad countdown, the engine frame, the simulated clock.
  void frame(float dt);
  // The application closing: the controller's quit routine, then the bounded cloud flush.
  void quit();

  engine::Engine& engine() { return game_->engine(); }
  platform::KeyValueStore& store() { return *store_; }
  platform::SimulatedWallClock* simulatedClock() { return simulated_; }
  platform::WallClock& clock() { return *clock_; }
  platform::cloud::Connection& connection() { return game_->connection(); }
  platform::cloud::Auth& auth() { return game_->auth(); }
  platform::cloud::Database& database() { return game_->database(); }
  platform::ads::HouseAdNetwork& ads() { return game_->ads(); }
  game::LiveTuning& liveTuning() { return game_->liveTuning(); }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  // Game time since start, the pace of the ad retries in headless runs.
  double gameSeconds() const;

 private:
  Session() = default;
  bool setUp(const SessionOptions& options, std::string* error);

  std::filesystem::path dataDir_;
  std::unique_ptr<platform::KeyValueStore> store_;
  std::unique_ptr<platform::WallClock> clock_;
  platform::SimulatedWallClock* simulated_ = nullptr;
  std::unique_ptr<EmbeddedCloud> embedded_;
  std::unique_ptr<GameAssembly> game_;
  bool quit_ = false;
};

}  // namespace app
