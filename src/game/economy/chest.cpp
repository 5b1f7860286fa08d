// The three reward grants that rewarded ads pay out (the chest itself is a shared step).
#include "engine/game_object.h"
#include "engine/random.h"
#include "engine/text.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/ui/number_format.h"
#include "game/ui/scene_helpers.h"

namespace game {

using ui::setText;

void GameHandler::chestIncome10x() {
  // The single amount went in when the chest opened; the rest make it chestAdFactor in all.
  candy += (tuning_.chestAdFactor - 1) * chestIncome;
  chestIncome *= tuning_.chestAdFactor;
  setText(ui::nestedLabel(ChestTextsPanel, 1, 0), convertToAbbrForm(chestIncome));
  economy::showAmounts(*this, *this);
  save();
}

void GameHandler::freeGem() {
  ui::setButtonEnabled(VideoAdButton, false);
  const int gems = random().range(tuning_.freeGemLowest, tuning_.freeGemHighest + 1);
  gem += gems * economy::scoreMultiplier(tuning_, level);
  economy::showAmounts(*this, *this);
  isFreeGemAd = false;
  freeGemAdTimer = tuning_.freeGemAdTime;
  setText(FreeGemAdTimerText, convertToMinuteForm(tuning_.freeGemAdTime));
  save();
}

void GameHandler::offlineIncome10x() {
  // On top of the single offline income credited at load.
  coin += tuning_.offlineAdExtra * offlineIncome;
  economy::showAmounts(*this, *this);
  ui::playSound(CoinSound);
  save();
}

}  // namespace game
