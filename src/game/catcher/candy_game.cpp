// The candy game as the game scene's controller runs it: the start (play), the reports of the
// collision handlers (playerScore, gameOver), and its part of the frame routine: the end of a
// candy game or the running score, then the steering.
#include "game/catcher/candy_game.h"

#include <cmath>
#include <string>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/catcher/candy_spawner.h"
#include "game/catcher/cube_spawner.h"
#include "game/catcher/steering.h"
#include "game/economy/game_handler.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"
#include "platform/key_value_store.h"

namespace game {

namespace {

engine::Text* labelOn(engine::GameObject* panel, std::size_t group) {
  engine::GameObject* holder = panel != nullptr ? panel->child(group) : nullptr;
  engine::GameObject* label = holder != nullptr ? holder->child(0) : nullptr;
  return label != nullptr ? label->getComponent<engine::Text>() : nullptr;
}

void setActive(engine::GameObject* object, bool on) {
  if (object != nullptr) object->setActive(on);
}

}  // namespace

void GameHandler::play() {
  if (!(energy > 0.0f)) {
    showAlert("You don't have energy to play!");
    return;
  }
  CubeSpawner::play();
  gamesPlayed += 1;
  writeStatistic(services_.store, localkeys::kGamesPlayed, gamesPlayed);

  engine::Camera& camera = scene().camera();
  camera.position = kCandyGameCamera;
  camera.orthographic = true;
  if (CubeHolder != nullptr) scene().createObject("Cubes", CubeHolder);

  candyCrushed = false;
  isGameOver = false;
  chestDropped = false;
  CubeSpawner::chestDropped = false;
  isPlaying = true;
  crushedCandies = 0;
  setText(CandyScore, convertToAbbrForm(crushedCandies));
  setText(CandyText, "0");

  playerRB = PlayerBall != nullptr ? PlayerBall->getComponent<engine::RigidBody>() : nullptr;
  if (playerRB != nullptr) {
    playerRB->setPosition(kBallStart);
    // The last steering frame of the previous game left its velocity on the body; without this
    // the ball would shoot off its start point in the first physics step.
    playerRB->setVelocity(engine::Vec3::zero());
  } else if (PlayerBall != nullptr) {
    PlayerBall->setPosition(kBallStart);
  }
  if (PlayerMaterial != nullptr) PlayerMaterial->color = randomCandyColor(random());

  if (CandyScore != nullptr) CandyScore->gameObject().setActive(true);
  setActive(CandyGame, true);
  setActive(GamePanel, false);

  energy -= 1.0f;
  if (EnergyBar != nullptr) EnergyBar->setValue(energy / maxEnergy);
  isEnergyRegen = true;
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
    playSound(GameOverSound);
    if (CubeHolder != nullptr) scene().destroy(CubeHolder->child(0));

    if (chestDropped) {
      engine::Camera& camera = scene().camera();
      camera.position = kChestCamera;
      camera.orthographic = false;
      setText(labelOn(ChestTextsPanel, 0), "");
      setText(labelOn(ChestTextsPanel, 1), "");
      setActive(ChestPanel, true);
      if (Chest != nullptr) setActive(Chest->child(2), true);
    } else {
      setActive(GamePanel, true);
      gameOverAds += 1;
      if (gameOverAds == 3 && adSlots_->interstitialLoaded()) {
        adSlots_->showInterstitial();
        gameOverAds = 0;
      }
    }

    if (CandyScore != nullptr) CandyScore->gameObject().setActive(false);
    setActive(CandyGame, false);

    const double candies = crushedCandies * scoreMultiplier();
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
    setText(CandyScore, convertToAbbrForm(crushedCandies * scoreMultiplier()));
    if (std::fmod(crushedCandies, 5.0) == 0.0) {
      playSound(SpecialScoreSound);
      if (PlayerMaterial != nullptr) PlayerMaterial->color = randomCandyColor(random());
    } else {
      playSound(ScoreSound);
    }
  }
  steerBall();
}

void GameHandler::steerBall() {
  if (playerRB == nullptr || PlayerBall == nullptr) return;
  SteeringRecord record{touchPosition, direction};
  const engine::Vec3 velocity = steerFrame(input(), camera(), PlayerBall->position(), moveSpeed, record);
  touchPosition = record.touchPosition;
  direction = record.direction;
  playerRB->setVelocity(velocity);
}

void GameHandler::dumpCandyGameFields(nlohmann::ordered_json& fields) const {
  fields["CubeSpawner.dropChest"] = CubeSpawner::dropChest;
  fields["CubeSpawner.chestDropped"] = CubeSpawner::chestDropped;
  fields["CubeSpawner.spawnTimer"] = CubeSpawner::currentSpawnTimer();
  fields["CubeSpawner.speedTimer"] = CubeSpawner::currentSpeedTimer();
}

}  // namespace game
