#pragma once
// The composition root of the game: the data folder, the local store, the clocks, the cloud
// (embedded on loopback or remote), the ad network, the engine and the scenes. The desktop window,
// the headless driver and the demo all run one Session.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/embedded_cloud.h"
#include "engine/engine.h"
#include "game/persistence/live_tuning.h"
#include "game/services.h"
#include "platform/ads/house_ad_network.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"
#include "platform/cloud/tuning_feed.h"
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

  engine::Engine& engine() { return *engine_; }
  platform::KeyValueStore& store() { return *store_; }
  platform::SimulatedWallClock* simulatedClock() { return simulated_; }
  platform::WallClock& clock() { return *clock_; }
  platform::cloud::Connection& connection() { return *connection_; }
  platform::cloud::Auth& auth() { return *auth_; }
  platform::cloud::Database& database() { return *database_; }
  platform::ads::HouseAdNetwork& ads() { return *ads_; }
  game::LiveTuning& liveTuning() { return *liveTuning_; }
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
  std::unique_ptr<platform::cloud::Connection> connection_;
  std::unique_ptr<platform::cloud::Auth> auth_;
  std::unique_ptr<platform::cloud::Database> database_;
  std::unique_ptr<platform::ads::HouseAdNetwork> ads_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<game::Services> services_;
  // The tuning fetch's completion can run while the destructor closes the connection: these go
  // only after that, with the members.
  std::unique_ptr<platform::cloud::TuningFeed> tuningFeed_;
  std::unique_ptr<game::LiveTuning> liveTuning_;
  bool quit_ = false;
};

}  // namespace app
