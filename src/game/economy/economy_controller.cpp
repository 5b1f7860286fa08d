/*
 * Connects a controller's state to the shared economy steps. Player actions, the frame and the
 * physics step are forwarded with the controller itself passed as economy, scene references and
 * hooks, so the steps change its fields directly and call back into its own overrides. Candy game
 * signals travel separately, as references to class-wide fields. registerEconomy publishes the
 * same fields and actions by name, so a change made through a binding is seen by the next step
 * that reads the field.
 */
#include "game/economy/economy_controller.h"

#include <utility>

#include "engine/audio.h"
#include "engine/game_time.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/economy/economy_steps.h"
#include "game/ui/scene_helpers.h"

namespace game {

// The signals hold references, so the fields behind them must outlive the controller. Trip times
// are copied from the tuning into the economy's own field, which is the one registered by name
// below.
EconomyController::EconomyController(const EconomyTuning& tuning, economy::CandyGameSignals signals)
    : tuning_(tuning), signals_(signals) {
  transportRegenTimes = tuning_.tripTimes;
}

// The three uses of *this are, in order, the Economy, the EconomyScene and the EconomyHooks; the
// other forwarding methods follow the same pattern.
void EconomyController::transport(int level) {
  economy::transport(*this, *this, tuning_, *this, level);
}
void EconomyController::upgrade(int level) {
  economy::upgrade(*this, *this, tuning_, *this, level);
}
void EconomyController::boost(int level) {
  economy::boost(*this, *this, *this, level);
}
void EconomyController::unlockLevel(int level) {
  economy::unlockLevel(*this, *this, tuning_, *this, level);
}
void EconomyController::toStats(int page) {
  economy::showLevelStats(*this, *this, tuning_, page);
}
void EconomyController::closeStatsButton() {
  ui::setActive(StatsPanel, false);
}
void EconomyController::closeAlert() {
  economy::closeAlert(*this);
}
// Starting without energy is handled inside the shared step, which shows the alert and returns, so
// callers need no check of their own.
void EconomyController::play() {
  economy::play(*this, *this, tuning_, *this, signals_, scene(), random());
}
void EconomyController::openChest() {
  economy::openChest(*this, *this, tuning_, *this, random());
}

// The clock runs first and during a candy game too. isPlaying is read after it, so a game started
// by play() gets its first candy game step on the next call of this method, and the call that ends
// a game is the last to enter the branch.
void EconomyController::runEconomyFrame() {
  economy::runClock(*this, *this, tuning_, *this, time().deltaTime());
  if (isPlaying) {
    economy::runCandyGame(*this, *this, tuning_, *this, signals_, scene(), random(), input(), camera());
  }
}

// Aims again from the ball's new position before a physics step. At speed 300, a 0.1 s frame on
// one velocity could carry the ball 30 units. After a loss is reported, isPlaying stays true until
// the frame step handles it, so isGameOver is checked as well to stop steering in that gap.
void EconomyController::fixedUpdate() {
  if (isPlaying && !signals_.isGameOver) {
    economy::steerBall(*this, *this, *this, input(), camera());
  }
}

// The bindings receive addresses of members, and most actions capture this, so the controller must
// stay at the same address for as long as they are used.
void EconomyController::registerEconomy(const std::string& className) {
  Bindings& b = bindings_;
  // Scene references, by the name of the object they point at.
  b.field("Mixer", &Mixer);
  b.field("transportRegenTimes", &transportRegenTimes);
  b.field("SpecialScoreSound", &SpecialScoreSound);
  b.field("ScoreSound", &ScoreSound);
  b.field("CoinSound", &CoinSound);
  b.field("UpgradeSound", &UpgradeSound);
  b.field("GameOverSound", &GameOverSound);
  b.field("ChestOpenSound", &ChestOpenSound);
  b.field("LevelPanels", &LevelPanels);
  b.field("Vehicles", &Vehicles);
  b.field("BoostPanels", &BoostPanels);
  b.field("UpgradePanels", &UpgradePanels);
  b.field("LimitTexts", &LimitTexts);
  b.field("LockPanels", &LockPanels);
  b.field("PlayerBall", &PlayerBall);
  b.field("CubeHolder", &CubeHolder);
  b.field("CandyGame", &CandyGame);
  b.field("GamePanel", &GamePanel);
  b.field("ChestPanel", &ChestPanel);
  b.field("ChestTextsPanel", &ChestTextsPanel);
  b.field("Chest", &Chest);
  b.field("LoadingPanel", &LoadingPanel);
  b.field("StatsPanel", &StatsPanel);
  b.field("StatsSlidePanel", &StatsSlidePanel);
  b.field("AlertPanel", &AlertPanel);
  b.field("EnergyBar", &EnergyBar);
  b.field("EnergyTimerText", &EnergyTimerText);
  b.field("GemText", &GemText);
  b.field("CoinText", &CoinText);
  b.field("CandyText", &CandyText);
  b.field("CandyScore", &CandyScore);
  b.field("IncomeText", &IncomeText);
  b.field("PlayerMaterial", &PlayerMaterial);
  // The economy's state.
  b.field("touchPosition", &touchPosition);
  b.field("direction", &direction);
  // Looked up from PlayerBall at every start of a candy game, so a value set here lasts only until
  // the next play().
  b.field("playerRB", &playerRB);
  b.field("chestType", &chestType);
  b.field("levelPrices", &levelPrices);
  b.field("incomes", &incomes);
  b.field("sellLimits", &sellLimits);
  b.field("boosterPrices", &boosterPrices);
  // Statistics, free gem fields, offline income and the saved moments are part of Economy too, but
  // are not registered in this method.
  b.field("coin", &coin);
  b.field("candy", &candy);
  b.field("candiesToSell", &candiesToSell);
  b.field("gem", &gem);
  b.field("income", &income);
  b.field("chestIncome", &chestIncome);
  b.field("levelUpgrades", &levelUpgrades);
  b.field("transportRegenTimers", &transportRegenTimers);
  b.field("level", &level);
  b.field("energyRegenTimer", &energyRegenTimer);
  b.field("energy", &energy);
  b.field("incomeTimer", &incomeTimer);
  b.field("levelBoosters", &levelBoosters);
  b.field("isTransportRegen", &isTransportRegen);
  b.field("isEnergyRegen", &isEnergyRegen);
  b.field("isPlaying", &isPlaying);
  b.field("isOpen", &isOpen);
  // The class-wide candy game signals.
  b.field(className + ".crushedCandies", &signals_.crushedCandies);
  // Taking the address of a reference member gives the class-wide field itself, so these entries
  // do not point into signals_. The class name in front keeps the two controllers' signals apart.
  b.field(className + ".chestDropped", &signals_.chestDropped);
  b.field(className + ".candyCrushed", &signals_.candyCrushed);
  b.field(className + ".isGameOver", &signals_.isGameOver);

  b.opInt("transport", [this](int i) { transport(i); });
  b.opInt("upgrade", [this](int i) { upgrade(i); });
  b.opInt("boost", [this](int i) { boost(i); });
  b.opInt("unlockLevel", [this](int i) { unlockLevel(i); });
  b.opInt("toStats", [this](int page) { toStats(page); });
  b.op("closeStatsButton", [this] { closeStatsButton(); });
  b.op("closeAlert", [this] { closeAlert(); });
  b.op("play", [this] { play(); });
  b.op("openChest", [this] { openChest(); });
  // Captures a copy of the signals instead of this; the copied references still lead to the same
  // class-wide fields. The report only marks the catch, and the score label follows in the next
  // frame step.
  b.opString("playerScore",
             [signals = signals_](const std::string& type) { economy::reportCatch(signals, type); });
  // Sets the flag and nothing more: payout, screens and save happen when runEconomyFrame next runs
  // with isPlaying true.
  b.op("gameOver", [signals = signals_] { economy::reportLoss(signals); });
}

}  // namespace game
