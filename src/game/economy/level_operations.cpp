// The four operations on one level row: sell a load, upgrade, buy a booster, unlock.
#include <cmath>

#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/text.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"

namespace game {

void GameHandler::transport(int level) {
  if (!validLevelIndex(level)) return;
  const int i = level;
  if (isTransportRegen[i]) return;  // still on its trip
  if (!(candy > 0)) {
    showAlert("You don't have candy to sell!");
    return;
  }
  setVehicleEnabled(i, false);
  playAnimation(Vehicles[i], "Ride");
  const double load = economy::saleLoad(candy, sellLimits[i]);
  coin += load * candyPrice;
  candy -= load;
  candiesToSell = load;
  playSound(CoinSound);
  candiesSold += candiesToSell;
  writeStatistic(services_.store, localkeys::kCandiesSold, candiesSold);
  setText(CoinText, convertToAbbrForm(coin));
  setText(CandyText, convertToAbbrForm(candy));
  isTransportRegen[i] = true;
  saveStep();
}

void GameHandler::upgrade(int level) {
  if (!validLevelIndex(level)) return;
  const int i = level;
  // A level at the most upgrades it can hold has no next one (its price would leave the range
  // of the figures the economy can carry).
  if ((*levelUpgrades)[i] >= static_cast<float>(PlayerData::maxUpgrades(i))) return;
  const double price = economy::upgradePrice(levelPrices[i], i, (*levelUpgrades)[i]);
  if (coin < price) {
    showAlert("You need " + convertToAbbrForm(price) + " Coins!");
    return;
  }
  economy::applyUpgrade(*this, i, price);
  coinsSpent += price;
  writeStatistic(services_.store, localkeys::kCoinsSpent, coinsSpent);
  saveStep();
}

void GameHandler::boost(int level) {
  if (!validLevelIndex(level)) return;
  const int i = level;
  if (levelBoosters[i]) return;
  if (gem < boosterPrices[i]) {
    showAlert("You need " + convertToAbbrForm(boosterPrices[i]) + " Gems!");
    return;
  }
  levelBoosters[i] = true;
  gem -= boosterPrices[i];
  gemsSpent += boosterPrices[i];
  writeStatistic(services_.store, localkeys::kGemsSpent, gemsSpent);
  setText(GemText, convertToAbbrForm(gem));
  playSound(UpgradeSound);
}

void GameHandler::unlockLevel(int level) {
  // The economy counts levels 0 to `level` - 1 as unlocked, so opening any level but the lowest
  // locked one would make the count lie (and a second unlock of an open level would double it).
  if (!validLevelIndex(level) || static_cast<float>(level) != this->level) return;
  const int i = level;
  if (coin < levelPrices[i]) {
    showAlert("You need " + convertToAbbrForm(levelPrices[i]) + " Coins!");
    return;
  }
  this->level += 1;
  coin -= levelPrices[i];
  coinsSpent += levelPrices[i];
  writeStatistic(services_.store, localkeys::kCoinsSpent, coinsSpent);
  setText(CoinText, convertToAbbrForm(coin));
  if ((*levelUpgrades)[i] < static_cast<float>(PlayerData::maxUpgrades(i))) (*levelUpgrades)[i] += 1;
  recomputeLevel(i);
  engine::Text* limitLabel = LimitTexts[i] != nullptr ? LimitTexts[i]->getComponent<engine::Text>() : nullptr;
  setText(limitLabel, convertToAbbrForm(sellLimits[i]));
  showLevelUnlocked(i);
  income += incomes[i];
  setText(IncomeText, convertToAbbrForm(income) + " / min");
  playSound(UpgradeSound);
  saveStep();
}

}  // namespace game
