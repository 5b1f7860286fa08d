// The chest screen (openChest) and the three reward grants that rewarded ads pay out.
#include <string>

#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/random.h"
#include "engine/text.h"
#include "game/catcher/chest_table.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/ui/number_format.h"

namespace game {

namespace {

// The label on the first child of `group` of ChestTextsPanel: 0 the type, 1 the income.
engine::Text* chestLabel(engine::GameObject* panel, std::size_t group) {
  engine::GameObject* holder = panel != nullptr ? panel->child(group) : nullptr;
  engine::GameObject* label = holder != nullptr ? holder->child(0) : nullptr;
  return label != nullptr ? label->getComponent<engine::Text>() : nullptr;
}

}  // namespace

void GameHandler::openChest() {
  if (!isOpen) {
    economy::openChestLid(*this, random());
    gameOverAds += 1;
    if (gameOverAds == 3 && adSlots_->rewardedLoaded()) {
      if (ChestAdButton != nullptr) ChestAdButton->setActive(true);
      gameOverAds = 0;
    }
    isOpen = true;
    return;
  }
  // The offer belongs to this chest: left up, it would greet the next chest screen and pay
  // ten times this chest's candy there.
  if (ChestAdButton != nullptr) ChestAdButton->setActive(false);
  economy::closeChestScreen(*this);
}

void GameHandler::chestIncome10x() {
  // The single amount went in when the chest opened; nine more make it ten in all.
  candy += 9 * chestIncome;
  chestIncome *= 10;
  setText(chestLabel(ChestTextsPanel, 1), convertToAbbrForm(chestIncome));
  setText(CandyText, convertToAbbrForm(candy));
  saveStep();
}

void GameHandler::freeGem() {
  if (VideoAdButton != nullptr) {
    if (auto* button = VideoAdButton->getComponent<engine::Button>()) button->setEnabled(false);
  }
  const int gems = random().range(1, 21);
  gem += gems * scoreMultiplier();
  setText(GemText, convertToAbbrForm(gem));
  isFreeGemAd = false;
  freeGemAdTimer = freeGemAdTime;
  setText(FreeGemAdTimerText, convertToMinuteForm(freeGemAdTime));
  saveStep();
}

void GameHandler::offlineIncome10x() {
  // On top of the single offline income credited at load: eleven times in all.
  coin += 10 * offlineIncome;
  setText(CoinText, convertToAbbrForm(coin));
  playSound(CoinSound);
  saveStep();
}

}  // namespace game
