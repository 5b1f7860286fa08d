#pragma once
// TutorialHandler: the tutorial scene's controller. It runs the game scene's economy and candy
// game (EconomyController, the same shared steps) on a fixed starting economy and walks the
// player through ten hints, performing the level operations for them at the scripted stages.
// Where it departs from the game scene it says so through EconomyHooks: no saves, no statistics,
// no ads, no free gem, no offline income; its stage checks show the hints and hold the ball.
//
// Nothing the player earns here is kept: the economy lives in this object and starts again from
// the fixed values at every visit. Only `tutorialStage` and the candy game signals are class-wide,
// as the tutorial's spawner and collision handlers need them; the scene start resets them too.

#include <array>
#include <string>

#include "engine/routine.h"
#include "game/economy/economy_controller.h"
#include "game/services.h"

namespace game {

class TutorialHandler final : public EconomyController {
 public:
  static constexpr int hintCount = 10;
  static constexpr float endHintDelay = 5.0f;  // game seconds from the unlock to the last hint

  // --- Class-wide signals ----------------------------------------------------------------------
  static inline thread_local bool chestDropped = false;  // a chest cube was caught in this candy game
  static inline thread_local int tutorialStage = 0;  // read by the frame routine, openChest and the spawner

  // The tutorial's economy: the game's tuning, except that a sale pays twice (a booster 20).
  static EconomyTuning tutorialTuning();

  explicit TutorialHandler(Services& services);

  // --- Engine calls ----------------------------------------------------------------------------
  void start() override;
  void update() override;
  const char* controllerName() const override { return "TutorialHandler"; }
  const char* typeName() const override { return "TutorialHandler"; }

  // --- The course ------------------------------------------------------------------------------
  // Moves to `stage` (any value) and performs that stage's step; values outside 0 to 9 only set it.
  void tutorialCounter(int stage);
  // Stores "tutorialCompleted" = 1 and loads the game scene; nothing else is kept.
  void skipTutorial();

  // The collision handlers' reports: "Score" or "SpecialScore", and a loss.
  static void playerScore(const std::string& type) { economy::reportCatch(signals(), type); }
  static void gameOver() { economy::reportLoss(signals()); }

  std::array<engine::GameObject*, hintCount> TutorialUI{};  // the hints 0 to 9

 private:
  // The tutorial's own candy game signals; only playerScore / gameOver write them.
  static inline thread_local double crushedCandies = 0;
  static inline thread_local bool candyCrushed = false;
  static inline thread_local bool isGameOver = false;
  static economy::CandyGameSignals signals() {
    return {crushedCandies, chestDropped, candyCrushed, isGameOver};
  }

  // --- Where the tutorial departs from the shared steps (EconomyHooks) ---------------------------
  void candyGameStarting() override;
  void candyGameEnded(double candies, bool chestCaught) override;
  bool holdsBall() const override;
  void chestClosing() override;

  engine::Routine endTutorial();
  void showHint(int n, bool shown);
  void registerBindings();

  Services& services_;
};

}  // namespace game
