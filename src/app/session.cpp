#include "app/session.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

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
  AssemblyParts parts{*store_,      *clock_, dataDir_, {}, platform::ads::HouseAdSettings::fromEnvironment(),
                      options.seed, {}};
  parts.connection.serviceUrl = url;
  // Saves that have not landed when the game closes (offline, the service away) wait here for
  // the next start, which sends them before anything newer.
  parts.connection.outboxFile = dataDir_ / kOutboxFileName;
  parts.ads.seed = options.seed;
  if (options.simulatedClock) {
    parts.adClock = [this] { return gameSeconds(); };
  }
  game_ = GameAssembly::open(std::move(parts), error);
  if (!game_) {
    return false;
  }
  engine::Engine& engine = game_->engine();
  engine.setScreenSize(options.screenWidth, options.screenHeight);
  if (options.echoLog) {
    engine.log().setEcho([](const std::string& line) { std::cerr << line << '\n'; });
  }
  if (!game_->connection().outboxProblem().empty()) {
    engine.log().line("unsent saves not sent: " + game_->connection().outboxProblem());
  }
  return true;
}

Session::~Session() {
  // The game goes before the embedded cloud it talks to.
  game_.reset();
  embedded_.reset();
}

void Session::startGame() {
  game_->startGame();
}

void Session::frame(float dt) {
  game_->frame(dt);
  if (simulated_ != nullptr) {
    simulated_->advance(dt);
  }
}

void Session::quit() {
  if (quit_) {
    return;
  }
  quit_ = true;
  game_->engine().applicationQuit();
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline =
      steady_clock::now() + platform::cloud::Connection::kQuitFlushTimeout;
  platform::cloud::Connection& connection = game_->connection();
  connection.flush();
  // A sign-in still on its way would be cut off too: the account made on the service but never
  // kept here, so the next start would be a first run again. It gets what is left of the bound.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
  if (left.count() > 0) {
    connection.waitIdle(left);
  }
}

double Session::gameSeconds() const {
  return game_->engine().time().timeAsDouble();
}

}  // namespace app
