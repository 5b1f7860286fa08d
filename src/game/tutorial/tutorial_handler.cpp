#include "game/tutorial/tutorial_handler.h"

#include "engine/engine.h"
#include "engine/rigid_body.h"
#include "engine/scene.h"
#include "game/catcher/candy_game_steps.h"
#include "game/economy/economy_dump.h"
#include "game/economy/economy_steps.h"
#include "game/persistence/local_keys.h"
#include "game/scenes/scenes.h"
#include "game/tutorial/tutorial_cube_spawner.h"
#include "game/ui/number_format.h"

namespace game {

using economy::playSound;
using economy::setActive;
using economy::setText;

TutorialHandler::TutorialHandler(Services& services) : services_(services) {
  buildOperations();
}

void TutorialHandler::start() {
  // The class-wide stage and signals outlive the scene; a visit starts the course afresh, or the
  // last visit's stage and catch would bring up their hints beside hint 0.
  tutorialStage = 0;
  chestDropped = false;
  candyCrushed = false;
  isGameOver = false;
  crushedCandies = 0;

  isPlaying = false;
  isOpen = false;
  incomeTimer = incomeTime;
  economy::resetLevelPrices(*this);

  gem = 0;
  level = 1;
  energy = maxEnergy;
  coin = 0;
  candy = 0;
  levelUpgrades.fill(0.0f);
  levelUpgrades[0] = 1;
  setText(GemText, convertToAbbrForm(gem));
  setText(CoinText, convertToAbbrForm(coin));
  setText(CandyText, convertToAbbrForm(candy));
  economy::rebuildLevels(*this);

  energyRegenTimer = energyRegenTime;
  if (energy != maxEnergy) {
    setText(EnergyTimerText, convertToMinuteForm(energyRegenTimer));
    isEnergyRegen = true;
  } else {
    isEnergyRegen = false;
  }
  if (EnergyBar != nullptr) EnergyBar->setValue(energy / maxEnergy);

  showHint(0, true);
  setActive(LoadingPanel, false);
}

void TutorialHandler::update() {
  if (chestDropped && tutorialStage == 1) showHint(2, true);
  const float dt = time().deltaTime();
  economy::payIncome(*this, dt);
  economy::runEnergyCountdown(*this, dt);
  // No statistics here: a booster sale moves coins and candy only.
  economy::runTripsAndBoosters(*this, dt, [](int, bool) {});
  if (isPlaying) candyGameFrame();
}

// --- The course ----------------------------------------------------------------------------------

void TutorialHandler::showHint(int n, bool shown) {
  if (n >= 0 && n < hintCount) setActive(TutorialUI[n], shown);
}

void TutorialHandler::tutorialCounter(int stage) {
  tutorialStage = stage;
  switch (stage) {
    case 0:
      showHint(0, false);
      showHint(1, true);
      break;
    case 1:
      showHint(1, false);
      play();
      break;
    case 2:
      showHint(2, false);
      break;
    case 3:
      showHint(3, false);
      setActive(Chest, true);
      // The chest may already have been opened and closed under hint 3, when closing had no hint
      // to bring: with the chest screen gone, the course goes on to the next hint now.
      if (ChestPanel == nullptr || !ChestPanel->activeSelf()) showHint(4, true);
      break;
    case 4:
      showHint(4, false);
      showHint(5, true);
      break;
    // Stages 5 to 8 go on whatever their operation does: a refusal leaves its alert up and the
    // top-up and the next hint still come.
    case 5:
      showHint(5, false);
      transport(0);
      gem = 40;
      setText(GemText, convertToAbbrForm(gem));
      showHint(6, true);
      break;
    case 6:
      showHint(6, false);
      upgrade(0);
      coin = 1000;  // set, not added: what the upgrade left is replaced
      setText(CoinText, convertToAbbrForm(coin));
      showHint(7, true);
      break;
    case 7:
      showHint(7, false);
      boost(0);
      showHint(8, true);
      break;
    case 8:
      showHint(8, false);
      unlockLevel(1);
      startCoroutine(endTutorial());
      break;
    case 9:
      skipTutorial();
      break;
    default:
      break;
  }
}

engine::Routine TutorialHandler::endTutorial() {
  co_await engine::WaitForSeconds{endHintDelay};
  showHint(9, true);
}

void TutorialHandler::skipTutorial() {
  writeFlag(services_.store, localkeys::kTutorialCompleted, true);
  engine().loadScene(kGameScene);
}

// --- Level operations ----------------------------------------------------------------------------

void TutorialHandler::transport(int level) {
  if (level < 0 || level >= maxLevel) return;
  const int i = level;
  if (isTransportRegen[i]) return;
  if (!(candy > 0)) {
    economy::showAlert(*this, "You don't have candy to sell!");
    return;
  }
  economy::setButtonEnabled(Vehicles[i], false);
  economy::playAnimation(Vehicles[i], "Ride");
  const double load = economy::saleLoad(candy, sellLimits[i]);
  coin += load * candyPrice;
  candy -= load;
  candiesToSell = load;
  playSound(CoinSound);
  setText(CoinText, convertToAbbrForm(coin));
  setText(CandyText, convertToAbbrForm(candy));
  isTransportRegen[i] = true;
}

void TutorialHandler::upgrade(int level) {
  if (level < 0 || level >= maxLevel) return;
  const int i = level;
  const double price = economy::upgradePrice(levelPrices[i], i, levelUpgrades[i]);
  if (coin < price) {
    economy::showAlert(*this, "You need " + convertToAbbrForm(price) + " Coins!");
    return;
  }
  economy::applyUpgrade(*this, i, price);
}

void TutorialHandler::boost(int level) {
  if (level < 0 || level >= maxLevel) return;
  const int i = level;
  if (levelBoosters[i]) return;
  if (gem < boosterPrices[i]) {
    economy::showAlert(*this, "You need " + convertToAbbrForm(boosterPrices[i]) + " Gems!");
    return;
  }
  levelBoosters[i] = true;
  gem -= boosterPrices[i];
  setText(GemText, convertToAbbrForm(gem));
  playSound(UpgradeSound);
}

void TutorialHandler::unlockLevel(int level) {
  // Levels open in order: `level` counts the unlocked ones, so only that index can be next.
  if (level < 0 || level >= maxLevel || static_cast<float>(level) != this->level) return;
  const int i = level;
  if (coin < levelPrices[i]) {
    economy::showAlert(*this, "You need " + convertToAbbrForm(levelPrices[i]) + " Coins!");
    return;
  }
  this->level += 1;
  coin -= levelPrices[i];
  setText(CoinText, convertToAbbrForm(coin));
  levelUpgrades[i] += 1;
  economy::recomputeLevel(*this, i);
  if (LimitTexts[i] != nullptr)
    setText(LimitTexts[i]->getComponent<engine::Text>(), convertToAbbrForm(sellLimits[i]));
  economy::showLevelUnlocked(*this, i);
  income += incomes[i];
  setText(IncomeText, convertToAbbrForm(income) + " / min");
  playSound(UpgradeSound);
}

// --- Chest, statistics, alert ---------------------------------------------------------------------

void TutorialHandler::openChest() {
  if (!isOpen) {
    economy::openChestLid(*this, random());
    isOpen = true;
    return;
  }
  if (tutorialStage == 3) showHint(4, true);
  economy::closeChestScreen(*this);
}

void TutorialHandler::toStats(int level) {
  economy::writeLevelStatsPages(*this);
  economy::showStatsPage(*this, level);
}

void TutorialHandler::closeStatsButton() {
  setActive(StatsPanel, false);
}

void TutorialHandler::closeAlert() {
  economy::closeAlert(*this);
}

// --- Candy game ----------------------------------------------------------------------------------

void TutorialHandler::play() {
  if (!(energy > 0.0f)) {
    economy::showAlert(*this, "You don't have energy to play!");
    return;
  }
  candyCrushed = false;
  isGameOver = false;
  chestDropped = false;
  TutorialCubeSpawner::chestDropRate = 0;
  crushedCandies = 0;
  catcher::startCandyGame(*this, scene(), random());
}

void TutorialHandler::playerScore(const std::string& type) {
  if (type == "Score") {
    crushedCandies += 1;
  } else if (type == "SpecialScore") {
    crushedCandies += 50;
    chestDropped = true;
  }
  candyCrushed = true;
}

void TutorialHandler::gameOver() {
  isGameOver = true;
}

void TutorialHandler::candyGameFrame() {
  if (isGameOver) {
    // Nothing is kept here: no high score, no save, no ad offer.
    candy += catcher::endCandyGame(*this, scene(), chestDropped, crushedCandies);
    if (chestDropped && tutorialStage == 2) showHint(3, true);
    setText(CandyText, convertToAbbrForm(candy));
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

// As in the game scene: the steering again before every physics step.
void TutorialHandler::fixedUpdate() {
  if (isPlaying && !isGameOver) steerBall();
}

void TutorialHandler::steerBall() {
  // The scripted drops need the ball where they fall: in stage 1 it is held still and the
  // pointer is not read at all.
  if (tutorialStage == 1) {
    if (playerRB != nullptr && PlayerBall != nullptr) playerRB->setVelocity(engine::Vec3::zero());
    return;
  }
  catcher::steerBall(*this, input(), camera());
}

// --- Driver glue ---------------------------------------------------------------------------------

void TutorialHandler::buildOperations() {
  operations_.addInt("tutorialCounter", [this](int stage) { tutorialCounter(stage); });
  operations_.add("skipTutorial", [this] { skipTutorial(); });
  operations_.add("play", [this] { play(); });
  operations_.addInt("transport", [this](int i) { transport(i); });
  operations_.addInt("upgrade", [this](int i) { upgrade(i); });
  operations_.addInt("boost", [this](int i) { boost(i); });
  operations_.addInt("unlockLevel", [this](int i) { unlockLevel(i); });
  operations_.add("openChest", [this] { openChest(); });
  operations_.addInt("toStats", [this](int page) { toStats(page); });
  operations_.add("closeStatsButton", [this] { closeStatsButton(); });
  operations_.add("closeAlert", [this] { closeAlert(); });
  operations_.addString("playerScore", [](const std::string& type) { playerScore(type); });
  operations_.add("gameOver", [] { gameOver(); });
}

void TutorialHandler::dumpFields(nlohmann::ordered_json& fields) const {
  economy::dumpSharedEconomyFields(*this, fields);
  fields["TutorialUI"] = economy::values(TutorialUI);
  fields["TutorialHandler.crushedCandies"] = crushedCandies;
  fields["TutorialHandler.chestDropped"] = chestDropped;
  fields["TutorialHandler.candyCrushed"] = candyCrushed;
  fields["TutorialHandler.isGameOver"] = isGameOver;
  fields["TutorialHandler.tutorialStage"] = tutorialStage;
  fields["TutorialCubeSpawner.spawnTimer"] = TutorialCubeSpawner::currentSpawnTimer();
  fields["TutorialCubeSpawner.speedTimer"] = TutorialCubeSpawner::currentSpeedTimer();
  fields["TutorialCubeSpawner.chestDropRate"] = TutorialCubeSpawner::chestDropRate;
}

}  // namespace game
