// The candy game as the game scene's controller runs it: the start (play), the reports of the
// collision handlers (playerScore, gameOver), and its part of the frame routine: the end of a
// candy game or the running score, then the steering.
#include "game/catcher/candy_game.h"

#include <string>

#include "engine/text.h"
#include "game/catcher/candy_game_steps.h"
#include "game/catcher/cube_spawner.h"
#include "game/economy/game_handler.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"
#include "platform/key_value_store.h"

namespace game {

void GameHandler::play() {
  if (!(energy > 0.0f)) {
    showAlert("You don't have energy to play!");
    return;
  }
  CubeSpawner::play();
  gamesPlayed += 1;
  writeStatistic(services_.store, localkeys::kGamesPlayed, gamesPlayed);

  candyCrushed = false;
  isGameOver = false;
  chestDropped = false;
  CubeSpawner::chestDropped = false;
  crushedCandies = 0;
  catcher::startCandyGame(*this, scene(), random());
}

void GameHandler::playerScore(const std::string& type) {
  if (type == "Score") {
    crushedCandies += 1;
  } else if (type == "SpecialScore") {
    crushedCandies += 50;
    chestDropped = true;
  }
  candyCrushed = true;
}

void GameHandler::gameOver() {
  isGameOver = true;
}

void GameHandler::candyGameFrame() {
  if (isGameOver) {
    const double candies = catcher::endCandyGame(*this, scene(), chestDropped, crushedCandies);
    if (!chestDropped) {
      gameOverAds += 1;
      if (gameOverAds == 3 && adSlots_->interstitialLoaded()) {
        adSlots_->showInterstitial();
        gameOverAds = 0;
      }
    }
    if (candies > highScore) {
      highScore = candies;
      writeStatistic(services_.store, localkeys::kHighScore, highScore);
    }
    candy += candies;
    setText(CandyText, convertToAbbrForm(candy));
    saveStep();
    isPlaying = false;
    isGameOver = false;
    return;
  }

  if (candyCrushed) {
    candyCrushed = false;
    catcher::showCatch(*this, crushedCandies, random());
  }
  steerBall();
}

void GameHandler::steerBall() {
  catcher::steerBall(*this, input(), camera());
}

// The steering also runs before every physics step, from where the ball is then: set once a
// frame, a long frame's velocity would carry the ball far past the finger, and off the field.
void GameHandler::fixedUpdate() {
  if (isPlaying && !isGameOver) steerBall();
}

void GameHandler::dumpCandyGameFields(nlohmann::ordered_json& fields) const {
  fields["CubeSpawner.dropChest"] = CubeSpawner::dropChest;
  fields["CubeSpawner.chestDropped"] = CubeSpawner::chestDropped;
  fields["CubeSpawner.spawnTimer"] = CubeSpawner::currentSpawnTimer();
  fields["CubeSpawner.speedTimer"] = CubeSpawner::currentSpeedTimer();
}

}  // namespace game
