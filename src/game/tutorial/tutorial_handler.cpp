#include "game/tutorial/tutorial_handler.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/slider.h"
#include "game/economy/economy_steps.h"
#include "game/persistence/local_keys.h"
#include "game/scene_names.h"
#include "game/tutorial/tutorial_cube_spawner.h"
#include "game/ui/number_format.h"
#include "game/ui/scene_helpers.h"

namespace game {

using ui::setActive;
using ui::setText;

EconomyTuning TutorialHandler::tutorialTuning() {
  EconomyTuning tuning;
  tuning.candyPrice = 2;
  return tuning;
}

TutorialHandler::TutorialHandler(Services& services)
    : EconomyController(tutorialTuning(), signals()), services_(services) {
  registerBindings();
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
  incomeTimer = tuning_.incomeTime;
  economy::resetLevelPrices(*this, *this, tuning_);

  gem = 0;
  level = 1;
  energy = tuning_.maxEnergy;
  coin = 0;
  candy = 0;
  levelUpgrades = PlayerData::defaultUpgrades();
  economy::showAmounts(*this, *this);
  economy::rebuildLevels(*this, *this, tuning_);

  economy::resumeEnergy(*this, *this, tuning_, std::nullopt, 0);

  showHint(0, true);
  setActive(LoadingPanel, false);
}

void TutorialHandler::update() {
  if (chestDropped && tutorialStage == 1) {
    showHint(2, true);
  }
  runEconomyFrame();
}

// --- The course ----------------------------------------------------------------------------------

void TutorialHandler::showHint(int n, bool shown) {
  if (n >= 0 && n < hintCount) {
    setActive(TutorialUI[static_cast<std::size_t>(n)], shown);
  }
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
      if (ChestPanel == nullptr || !ChestPanel->activeSelf()) {
        showHint(4, true);
      }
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
      economy::showAmounts(*this, *this);
      showHint(6, true);
      break;
    case 6:
      showHint(6, false);
      upgrade(0);
      coin = 1000;  // set, not added: what the upgrade left is replaced
      economy::showAmounts(*this, *this);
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

// --- Hooks: the stage checks ---------------------------------------------------------------------

void TutorialHandler::candyGameStarting() {
  TutorialCubeSpawner::chestDropRate = 0;
}

void TutorialHandler::candyGameEnded(double /*candies*/, bool chestCaught) {
  // Nothing is kept here: no save, no ad offer; the chest's hint in its stage.
  if (chestCaught && tutorialStage == 2) {
    showHint(3, true);
  }
}

bool TutorialHandler::holdsBall() const {
  // The scripted drops need the ball where they fall: in stage 1 it is held still and the
  // pointer is not read at all.
  return tutorialStage == 1;
}

void TutorialHandler::chestClosing() {
  if (tutorialStage == 3) {
    showHint(4, true);
  }
}

// --- Registration list ---------------------------------------------------------------------------

void TutorialHandler::registerBindings() {
  registerEconomy("TutorialHandler");
  Bindings& b = bindings_;
  b.field("TutorialUI", &TutorialUI);
  b.field("TutorialHandler.tutorialStage", &tutorialStage);
  b.field("TutorialCubeSpawner.spawnTimer",
          [] { return nlohmann::ordered_json(TutorialCubeSpawner::currentSpawnTimer()); });
  b.field("TutorialCubeSpawner.speedTimer",
          [] { return nlohmann::ordered_json(TutorialCubeSpawner::currentSpeedTimer()); });
  b.field("TutorialCubeSpawner.chestDropRate", &TutorialCubeSpawner::chestDropRate);

  b.opInt("tutorialCounter", [this](int stage) { tutorialCounter(stage); });
  b.op("skipTutorial", [this] { skipTutorial(); });
}

}  // namespace game
