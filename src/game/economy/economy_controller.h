#pragma once
// What the game scene's GameHandler and the tutorial's TutorialHandler have in common: they own
// an Economy and its EconomyScene (as bases, so each field keeps the name the driver and the
// scene content know it by), follow an EconomyTuning, and offer the same level, chest and candy
// game operations, each a call of a shared step (economy_steps.h, candy_game_steps.h) with the
// controller's own hooks. The shared fields and operations are registered here, once; each
// controller adds its own to the same list.

#include <string>

#include "game/economy/candy_game_steps.h"
#include "game/economy/economy.h"
#include "game/economy/economy_hooks.h"
#include "game/economy/economy_scene.h"
#include "game/scene_controller.h"
#include "game/tuning.h"

namespace game {

class EconomyController : public SceneController,
                          public Economy,
                          public EconomyScene,
                          protected EconomyHooks {
 public:
  // --- Level operations (bound to the level rows; `level` is the level index) -------------------
  void transport(int level);
  void upgrade(int level);
  void boost(int level);
  // Only the lowest locked level (index == `level` field) can be unlocked; others are ignored.
  void unlockLevel(int level);
  // Fills the pages of the unlocked levels and scrolls to page `page` (i + 1 = level i).
  virtual void toStats(int page);
  void closeStatsButton();
  void closeAlert();

  // --- Candy game and chest ------------------------------------------------------------------------
  void play();
  void openChest();  // first press opens the chest, the next closes it

  // The level screen offers the unlock of the lowest locked level only once this is true.
  virtual bool recordLoaded() const { return true; }
  const EconomyTuning& tuning() const { return tuning_; }

 protected:
  EconomyController(const EconomyTuning& tuning, economy::CandyGameSignals signals);
  // The fields and operations both controllers have, under `className` for the class-wide
  // signals ("GameHandler.crushedCandies"). Called once by the controller's constructor.
  void registerEconomy(const std::string& className);
  // The shared part of the frame routine: the clock, then the candy game while one runs.
  void runEconomyFrame();
  // Before each physics step: the steering, while a candy game runs.
  void fixedUpdate() override;

  EconomyTuning tuning_;
  economy::CandyGameSignals signals_;
};

}  // namespace game
