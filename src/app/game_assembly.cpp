/*
 * Builds the game's parts, starts them and steps them frame by frame. open() creates them in
 * dependency order, since later parts are handed references to earlier ones, and gives up early if
 * the connection fails. startGame() sets off the tuning fetch that frame() then polls.
 */
#include "app/game_assembly.h"

#include <utility>

#include "game/scenes/scenes.h"

namespace app {

std::unique_ptr<GameAssembly> GameAssembly::open(AssemblyParts parts, std::string* error) {
  std::unique_ptr<GameAssembly> game(new GameAssembly());
  std::string reason;
  game->connection_ = platform::cloud::Connection::open(parts.connection, &reason);
  if (!game->connection_) {
    if (error != nullptr) {
      *error = reason;
    }
    // The half-built assembly is destroyed here; the destructor's resets do nothing on members
    // that are still null.
    return nullptr;
  }
  game->auth_ = std::make_unique<platform::cloud::Auth>(*game->connection_, parts.dataDir);
  game->database_ = std::make_unique<platform::cloud::Database>(*game->connection_, *game->auth_);
  game->ads_ = std::make_unique<platform::ads::HouseAdNetwork>(parts.ads);
  game->engine_ = std::make_unique<engine::Engine>(parts.seed);
  game->services_ = std::make_unique<game::Services>(game::Services{
      parts.store, parts.clock, *game->auth_, *game->database_, *game->ads_, std::move(parts.adClock)});
  game->tuningFeed_ = std::make_unique<platform::cloud::TuningFeed>(*game->connection_);
  engine::Engine& engine = *game->engine_;
  // The lambda's capture refers to the Engine object itself, not to this function's local name, so
  // it stays valid after open() returns.
  game->liveTuning_ = std::make_unique<game::LiveTuning>(
      parts.store, [&engine](const std::string& line) { engine.log().line(line); });
  game::registerScenes(engine.scenes(), *game->services_, *game->liveTuning_);
  return game;
}

GameAssembly::~GameAssembly() {
  // The engine goes first: the scenes' controllers hold references to everything below.
  engine_.reset();
  ads_.reset();
  database_.reset();
  auth_.reset();
  connection_.reset();
}

void GameAssembly::startGame() {
  liveTuning_->fetch(*tuningFeed_);
  engine_->loadSceneNow(game::kFirstScene);
}

void GameAssembly::frame(float dt) {
  liveTuning_->poll();
  ads_->tick(dt);
  engine_->frame(dt);
}

}  // namespace app
