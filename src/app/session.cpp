#include "app/session.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "game/scenes/scenes.h"
#include "platform/data_dir.h"
#include "platform/sqlite_key_value_store.h"
#include "platform/system_wall_clock.h"

namespace app {

namespace {

bool failSetUp(std::string* error, std::string line) {
  if (error != nullptr) {
    *error = std::move(line);
  }
  return false;
}

}  // namespace

std::unique_ptr<Session> Session::open(const SessionOptions& options, std::string* error) {
  std::unique_ptr<Session> session(new Session());
  if (!session->setUp(options, error)) {
    return nullptr;
  }
  return session;
}

bool Session::setUp(const SessionOptions& options, std::string* error) {
  std::optional<std::filesystem::path> dataDir =
      options.dataDir ? platform::ensureDataDir(*options.dataDir, error) : platform::defaultDataDir(error);
  if (!dataDir) {
    return false;
  }
  dataDir_ = std::move(*dataDir);
  store_ = platform::SqliteKeyValueStore::openInDataDir(dataDir_, {}, error);
  if (!store_) {
    return false;
  }

  if (options.simulatedClock) {
    platform::SystemWallClock real;
    auto simulated =
        std::make_unique<platform::SimulatedWallClock>(options.clockStart.value_or(real.nowSeconds()));
    simulated_ = simulated.get();
    clock_ = std::move(simulated);
  } else {
    clock_ = std::make_unique<platform::SystemWallClock>();
  }

  std::string url = options.cloudUrl;
  if (url.empty()) {
    std::string reason;
    embedded_ = EmbeddedCloud::start({.dataDir = dataDir_}, &reason);
    if (!embedded_) {
      return failSetUp(error, "the embedded cloud could not start: " + reason);
    }
    url = embedded_->url();
  }
  platform::cloud::ConnectionSettings connectionSettings;
  connectionSettings.serviceUrl = url;
  // Saves that have not landed when the game closes (offline, the service away) wait here for
  // the next start, which sends them before anything newer.
  connectionSettings.outboxFile = dataDir_ / kOutboxFileName;
  std::string reason;
  connection_ = platform::cloud::Connection::open(connectionSettings, &reason);
  if (!connection_) {
    return failSetUp(error, reason);
  }
  auth_ = std::make_unique<platform::cloud::Auth>(*connection_, dataDir_);
  database_ = std::make_unique<platform::cloud::Database>(*connection_, *auth_);

  platform::ads::HouseAdSettings adSettings = platform::ads::HouseAdSettings::fromEnvironment();
  adSettings.seed = options.seed;
  ads_ = std::make_unique<platform::ads::HouseAdNetwork>(adSettings);

  engine_ = std::make_unique<engine::Engine>(options.seed);
  engine_->setScreenSize(options.screenWidth, options.screenHeight);
  if (options.echoLog) {
    engine_->log().setEcho([](const std::string& line) { std::cerr << line << '\n'; });
  }
  if (!connection_->outboxProblem().empty()) {
    engine_->log().line("unsent saves not sent: " + connection_->outboxProblem());
  }

  std::function<double()> adClock;
  if (options.simulatedClock) {
    adClock = [this] { return gameSeconds(); };
  }
  services_ = std::make_unique<game::Services>(
      game::Services{*store_, *clock_, *auth_, *database_, *ads_, std::move(adClock)});
  tuningFeed_ = std::make_unique<platform::cloud::TuningFeed>(*connection_);
  liveTuning_ = std::make_unique<game::LiveTuning>(
      *store_, [this](const std::string& line) { engine_->log().line(line); });
  game::registerScenes(engine_->scenes(), *services_, *liveTuning_);
  return true;
}

Session::~Session() {
  // The engine goes first: the scenes' controllers hold references to everything below.
  engine_.reset();
  ads_.reset();
  database_.reset();
  auth_.reset();
  connection_.reset();
  embedded_.reset();
}

void Session::startGame() {
  // Ahead of the menu's sign-in on the one connection, so it has landed by the time the player
  // can press Play.
  liveTuning_->fetch(*tuningFeed_);
  engine_->loadSceneNow(game::kFirstScene);
}

void Session::frame(float dt) {
  liveTuning_->poll();
  ads_->tick(dt);
  engine_->frame(dt);
  if (simulated_ != nullptr) {
    simulated_->advance(dt);
  }
}

void Session::quit() {
  if (quit_) {
    return;
  }
  quit_ = true;
  engine_->applicationQuit();
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline =
      steady_clock::now() + platform::cloud::Connection::kQuitFlushTimeout;
  connection_->flush();
  // A sign-in still on its way would be cut off too: the account made on the service but never
  // kept here, so the next start would be a first run again. It gets what is left of the bound.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
  if (left.count() > 0) {
    connection_->waitIdle(left);
  }
}

double Session::gameSeconds() const {
  return engine_->time().timeAsDouble();
}

}  // namespace app
