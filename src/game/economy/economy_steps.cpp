#include "game/economy/economy_steps.h"

#include <cmath>
#include <cstdint>

#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/economy/chest_table.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"
#include "game/ui/scene_helpers.h"

namespace game::economy {

using ui::labelOf;
using ui::nestedLabel;
using ui::playAnimation;
using ui::playSound;
using ui::setActive;
using ui::setButtonEnabled;
using ui::setText;

// --- Per-level arithmetic ------------------------------------------------------------------------

double saleLoad(double candy, double sellLimit) {
  return candy > sellLimit ? sellLimit : candy;
}

// Level 1 gives a multiplier of 1, whatever scoreBase is; each further level multiplies by
// scoreBase once more.
double scoreMultiplier(const EconomyTuning& t, float level) {
  return std::pow(t.scoreBase, static_cast<double>(level - 1.0f));
}

// --- Level screen --------------------------------------------------------------------------------

void recomputeLevel(Economy& e, const EconomyTuning& t, int i) {
  // The sell limit must come first, since the next two figures read it back from the table.
  e.sellLimits[i] = sellLimit(t, e.levelPrices[i], i, e.levelUpgrades[i]);
  e.boosterPrices[i] = boosterPrice(e.sellLimits[i], i);
  e.incomes[i] = levelIncome(t, e.sellLimits[i], i);
}

void showLevelUnlocked(EconomyScene& s, int i) {
  // Page 0 is the overall page, so level i needs at least i + 2 children here; a shorter panel
  // skips the page but still unlocks the row below.
  if (s.StatsSlidePanel != nullptr && static_cast<std::size_t>(i) + 1 < s.StatsSlidePanel->childCount()) {
    engine::GameObject* page = s.StatsSlidePanel->child(i + 1);
    // Child 0 is the one shown while the level is locked; the children from 1 on are its figures.
    // The two sides swap here.
    for (std::size_t c = 1; c < page->childCount(); ++c) {
      page->child(c)->setActive(true);
    }
    if (page->childCount() > 0) {
      page->child(0)->setActive(false);
    }
  }
  setActive(s.LockPanels[i], false);
  setActive(s.UpgradePanels[i], true);
  setActive(s.BoostPanels[i], true);
  setActive(s.LimitTexts[i], true);
  for (engine::GameObject* object : {s.Vehicles[i], s.LevelPanels[i]}) {
    if (object == nullptr) {
      continue;
    }
    if (auto* button = object->getComponent<engine::Button>()) {
      button->setInteractable(true);
    }
  }
}

void resetLevelPrices(Economy& e, EconomyScene& s, const EconomyTuning& t) {
  for (int i = 0; i < kLevelCount; ++i) {
    e.transportRegenTimers[i] = e.transportRegenTimes[i];
    e.isTransportRegen[i] = false;
    e.levelBoosters[i] = false;
    e.levelPrices[i] = levelPrice(t, i);
    // Level 0 gets no price label, just as rebuildLevels does not switch its look.
    if (i >= 1) {
      setText(nestedLabel(s.LockPanels[i], 0, 0), convertToAbbrForm(e.levelPrices[i]));
    }
  }
}

void updateIncome(Economy& e, EconomyScene& s) {
  e.income = 0;
  // The bound on i is what keeps the per-level tables safe whatever `level` holds.
  for (int i = 0; i < kLevelCount && static_cast<float>(i) < e.level; ++i) {
    e.income += e.incomes[i];
  }
  setText(s.IncomeText, convertToAbbrForm(e.income) + " / min");
}

void rebuildLevels(Economy& e, EconomyScene& s, const EconomyTuning& t) {
  for (int i = 0; i < kLevelCount && static_cast<float>(i) < e.level; ++i) {
    recomputeLevel(e, t, i);
    setText(labelOf(s.LimitTexts[i]), convertToAbbrForm(e.sellLimits[i]));
    if (i >= 1) {
      showLevelUnlocked(s, i);
    }
  }
  updateIncome(e, s);
}

void showAlert(EconomyScene& s, const std::string& message) {
  if (s.AlertPanel == nullptr) {
    return;
  }
  setText(nestedLabel(s.AlertPanel, 0, 0), message);
  s.AlertPanel->setActive(true);
}

void closeAlert(EconomyScene& s) {
  if (s.AlertPanel == nullptr) {
    return;
  }
  setText(nestedLabel(s.AlertPanel, 0, 0), "");
  s.AlertPanel->setActive(false);
}

// --- Ad offers' captions --------------------------------------------------------------------------

std::string chestAdCaption(const EconomyTuning& t) {
  return std::to_string(t.chestAdFactor) + " X Candy (Video)";
}

std::string offlineIncomeOffer(const EconomyTuning& t, double offlineIncome) {
  return "Offline Income: " + convertToAbbrForm(offlineIncome) + "                 " +
         std::to_string(t.offlineAdExtra) + " X Offline Income?";
}

// --- Amounts on screen ---------------------------------------------------------------------------

void showAmounts(Economy& e, EconomyScene& s) {
  setText(s.CoinText, convertToAbbrForm(e.coin));
  setText(s.GemText, convertToAbbrForm(e.gem));
  // The stock label waits for a candy game's end: it shows none while the game runs.
  setText(s.CandyText, e.isPlaying ? "0" : convertToAbbrForm(e.candy));
}

// --- Energy --------------------------------------------------------------------------------------

void showEnergy(Economy& e, EconomyScene& s, const EconomyTuning& t) {
  if (s.EnergyBar != nullptr) {
    s.EnergyBar->setValue(e.energy / t.maxEnergy);
  }
  setText(s.EnergyTimerText, e.isEnergyRegen ? convertToMinuteForm(e.energyRegenTimer) : "");
}

void resumeEnergy(Economy& e, EconomyScene& s, const EconomyTuning& t, std::optional<std::int64_t> away,
                  std::int64_t countdownLeft) {
  e.energyRegenTimer = t.energyRegenTime;
  e.isEnergyRegen = e.energy != t.maxEnergy;
  if (e.isEnergyRegen && away) {
    if (*away < countdownLeft) {
      e.energyRegenTimer = static_cast<float>(countdownLeft - *away);
    } else {
      // One unit when the saved countdown ran out, then one for each whole period after it; the
      // countdown resumes with what is left of the period under way. Counted in double
      // precision, which is exact for whole-second periods and keeps any tuned length (below a
      // minute, or fractional) well defined.
      const double period = t.energyRegenTime;
      const auto extra = static_cast<double>(*away - countdownLeft);
      const double periods = std::floor(extra / period);
      const double refilled = static_cast<double>(e.energy) + 1.0 + periods;
      if (refilled >= t.maxEnergy) {
        e.energy = t.maxEnergy;
        e.isEnergyRegen = false;
      } else {
        e.energy = static_cast<float>(refilled);
        e.energyRegenTimer = static_cast<float>(period * (periods + 1) - extra);
      }
    }
  }
  showEnergy(e, s, t);
}

// --- Clock ---------------------------------------------------------------------------------------

namespace {

// Every incomeTime seconds the income is paid; the overshoot is dropped, not carried.
void payIncome(Economy& e, EconomyScene& s, const EconomyTuning& t, float dt) {
  e.incomeTimer -= dt;
  if (e.incomeTimer < 0) {
    e.coin += e.income;
    e.incomeTimer = t.incomeTime;
    showAmounts(e, s);
    playSound(s.CoinSound);
  }
}

void runFreeGemCountdown(Economy& e, EconomyScene& s, float dt) {
  // The timer stays below zero once the gem is on offer, so code that clears this flag must also
  // refill the timer, or the next frame offers the gem again.
  if (e.isFreeGemAd) {
    return;
  }
  e.freeGemAdTimer -= dt;
  setText(s.FreeGemAdTimerText, convertToMinuteForm(e.freeGemAdTimer));
  if (e.freeGemAdTimer < 0) {
    e.isFreeGemAd = true;
    setText(s.FreeGemAdTimerText, "Free Gem");
    setButtonEnabled(s.VideoAdButton, true);
  }
}

// One unit of energy every energyRegenTime seconds while below the cap; the overshoot of the
// frame that earns it is dropped, as for every timer of the clock.
void runEnergyCountdown(Economy& e, EconomyScene& s, const EconomyTuning& t, float dt) {
  if (!e.isEnergyRegen) {
    return;
  }
  e.energyRegenTimer -= dt;
  if (e.energyRegenTimer < 0) {
    e.energy += 1;
    e.energyRegenTimer = t.energyRegenTime;
    if (e.energy == t.maxEnergy) {
      e.isEnergyRegen = false;
    }
  }
  showEnergy(e, s, t);
}

void vehicleReturn(Economy& e, EconomyScene& s, int i) {
  // The timer is refilled on return, not on departure: transport() only raises the flag and counts
  // on finding a full timer here.
  e.transportRegenTimers[i] = e.transportRegenTimes[i];
  playAnimation(s.Vehicles[i], "RideBack");
  setButtonEnabled(s.Vehicles[i], true);
  e.isTransportRegen[i] = false;
}

// A booster sells a full load at candyPrice x boosterBonus per candy as soon as the stock allows
// while the economy screen is shown; on a trip with more than boosterTripMargin seconds left it
// also brings the vehicle back.
void runTripsAndBoosters(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, float dt) {
  const bool economyShown = s.GamePanel != nullptr && s.GamePanel->activeSelf();
  for (int i = 0; i < kLevelCount; ++i) {
    const bool onTrip = e.isTransportRegen[i];
    const bool boosted = e.levelBoosters[i];
    const bool boosterSells = boosted && e.candy >= e.sellLimits[i] && economyShown;
    if (onTrip && !(boosterSells && e.transportRegenTimers[i] > t.boosterTripMargin)) {
      e.transportRegenTimers[i] -= dt;
      if (e.transportRegenTimers[i] < 0 && economyShown) {
        vehicleReturn(e, s, i);
      }
      continue;
    }
    if (!boosterSells) {
      continue;
    }
    e.levelBoosters[i] = false;
    e.candy -= e.sellLimits[i];
    e.coin += e.sellLimits[i] * (static_cast<float>(t.candyPrice) * t.boosterBonus);
    if (onTrip) {
      playSound(s.CoinSound);
    }
    e.candiesSold += e.sellLimits[i];
    hooks.boosterSold(i, onTrip);
    hooks.statisticChanged(localkeys::kCandiesSold, e.candiesSold);
    showAmounts(e, s);
    if (onTrip) {
      vehicleReturn(e, s, i);
    }
  }
}

}  // namespace

void runClock(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, float dt) {
  payIncome(e, s, t, dt);
  if (hooks.offersFreeGem()) {
    runFreeGemCountdown(e, s, dt);
  }
  runEnergyCountdown(e, s, t, dt);
  runTripsAndBoosters(e, s, t, hooks, dt);
}

// --- Level operations ----------------------------------------------------------------------------

void transport(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, int i) {
  if (!validLevelIndex(i)) {
    return;
  }
  if (e.isTransportRegen[i]) {
    return;  // still on its trip
  }
  if (!(e.candy > 0)) {
    showAlert(s, "You don't have candy to sell!");
    return;
  }
  setButtonEnabled(s.Vehicles[i], false);
  playAnimation(s.Vehicles[i], "Ride");
  const double load = saleLoad(e.candy, e.sellLimits[i]);
  e.coin += load * t.candyPrice;
  e.candy -= load;
  e.candiesToSell = load;
  playSound(s.CoinSound);
  e.candiesSold += e.candiesToSell;
  hooks.statisticChanged(localkeys::kCandiesSold, e.candiesSold);
  showAmounts(e, s);
  e.isTransportRegen[i] = true;
  hooks.save();
}

void upgrade(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, int i) {
  if (!validLevelIndex(i)) {
    return;
  }
  // A level at the most upgrades it can hold has no next one (its price would leave the range
  // of the figures the economy can carry).
  if (e.levelUpgrades[i] >= static_cast<float>(PlayerData::maxUpgrades(i, t))) {
    return;
  }
  const double price = upgradePrice(t, e.levelPrices[i], i, e.levelUpgrades[i]);
  if (e.coin < price) {
    showAlert(s, "You need " + convertToAbbrForm(price) + " Coins!");
    return;
  }
  // The next sell limit is the price paid (the upgrade price is the sell limit of one more
  // upgrade); booster price and income follow it.
  e.levelUpgrades[i] += 1;
  recomputeLevel(e, t, i);
  setText(labelOf(s.LimitTexts[i]), convertToAbbrForm(e.sellLimits[i]));
  e.coin -= price;
  showAmounts(e, s);
  updateIncome(e, s);
  playSound(s.UpgradeSound);
  e.coinsSpent += price;
  hooks.statisticChanged(localkeys::kCoinsSpent, e.coinsSpent);
  hooks.save();
}

void boost(Economy& e, EconomyScene& s, EconomyHooks& hooks, int i) {
  if (!validLevelIndex(i)) {
    return;
  }
  if (e.levelBoosters[i]) {
    return;
  }
  if (e.gem < e.boosterPrices[i]) {
    showAlert(s, "You need " + convertToAbbrForm(e.boosterPrices[i]) + " Gems!");
    return;
  }
  e.levelBoosters[i] = true;
  e.gem -= e.boosterPrices[i];
  e.gemsSpent += e.boosterPrices[i];
  hooks.statisticChanged(localkeys::kGemsSpent, e.gemsSpent);
  showAmounts(e, s);
  playSound(s.UpgradeSound);
}

void unlockLevel(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, int i) {
  // The economy counts levels 0 to `level` - 1 as unlocked, so opening any level but the lowest
  // locked one would make the count lie (and a second unlock of an open level would double it).
  if (!validLevelIndex(i) || static_cast<float>(i) != e.level) {
    return;
  }
  if (e.coin < e.levelPrices[i]) {
    showAlert(s, "You need " + convertToAbbrForm(e.levelPrices[i]) + " Coins!");
    return;
  }
  e.level += 1;
  e.coin -= e.levelPrices[i];
  e.coinsSpent += e.levelPrices[i];
  hooks.statisticChanged(localkeys::kCoinsSpent, e.coinsSpent);
  showAmounts(e, s);
  if (e.levelUpgrades[i] < static_cast<float>(PlayerData::maxUpgrades(i, t))) {
    e.levelUpgrades[i] += 1;
  }
  recomputeLevel(e, t, i);
  setText(labelOf(s.LimitTexts[i]), convertToAbbrForm(e.sellLimits[i]));
  showLevelUnlocked(s, i);
  updateIncome(e, s);
  playSound(s.UpgradeSound);
  hooks.save();
}

// --- Chest ---------------------------------------------------------------------------------------

void openChest(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks,
               engine::Random& random) {
  if (!e.isOpen) {
    playSound(s.ChestOpenSound);
    playAnimation(s.Chest, "OpenChest");
    e.chestIncome = 0;
    e.chestType.clear();
    const ChestDraw draw = drawChest(random, t.chest);
    e.chestType = std::string(chestTypeName(draw.type));
    e.chestIncome = draw.amount * scoreMultiplier(t, e.level);
    setText(nestedLabel(s.ChestTextsPanel, 0, 0), e.chestType);
    setText(nestedLabel(s.ChestTextsPanel, 1, 0), convertToAbbrForm(e.chestIncome));
    e.candy += e.chestIncome;
    showAmounts(e, s);
    hooks.chestOpened();
    e.isOpen = true;
    return;
  }
  hooks.chestClosing();
  // The chest closes and the economy screen comes back.
  setActive(s.GamePanel, true);
  playAnimation(s.Chest, "CloseChest");
  if (s.Chest != nullptr && s.Chest->childCount() > 2) {
    s.Chest->child(2)->setActive(false);
  }
  setActive(s.ChestPanel, false);
  e.isOpen = false;
}

// --- Statistics ----------------------------------------------------------------------------------

void showLevelStats(Economy& e, EconomyScene& s, const EconomyTuning& t, int page) {
  if (s.StatsSlidePanel != nullptr) {
    auto line = [](engine::GameObject* levelPage, std::size_t child, const std::string& text) {
      if (child < levelPage->childCount()) {
        setText(labelOf(levelPage->child(child)), text);
      }
    };
    for (int i = 0; i < kLevelCount && static_cast<float>(i) < e.level; ++i) {
      // Pages are in level order, so once one is absent the later ones are too.
      if (static_cast<std::size_t>(i) + 1 >= s.StatsSlidePanel->childCount()) {
        break;
      }
      engine::GameObject* levelPage = s.StatsSlidePanel->child(i + 1);
      const float upgrades = e.levelUpgrades[i];
      line(levelPage, 3, "Income: " + convertToAbbrForm(e.incomes[i]) + " /min");
      // This is the cost of the next upgrade, worked out afresh; the other figures are read from
      // the tables and are as recent as the last recompute or upgrade.
      line(levelPage, 4,
           "Upgrade Price: " + convertToAbbrForm(upgradePrice(t, e.levelPrices[i], i, upgrades)));
      line(levelPage, 5, "Booster Price: " + convertToAbbrForm(e.boosterPrices[i]));
      line(levelPage, 6, "Transport Limit: " + convertToAbbrForm(e.sellLimits[i]));
      line(levelPage, 7, "Upgrades: " + defaultDecimalText(upgrades));
    }
  }
  // The page strip goes to kStatsPageHeight x page and the panel is shown.
  engine::GameObject* panel = s.StatsPanel;
  // Each depth is checked before the next is entered, so a partly built panel leaves the strip
  // where it was.
  if (panel != nullptr && panel->childCount() > 0 && panel->child(0)->childCount() > 0 &&
      panel->child(0)->child(0)->childCount() > 0) {
    if (auto* strip = panel->child(0)->child(0)->child(0)->getComponent<engine::RectTransform>()) {
      // Widened first: a page number far out of range must not overflow; the slide clamps it.
      const std::int64_t position = static_cast<std::int64_t>(kStatsPageHeight) * page;
      // Page 2, which is level 1, puts the strip at 630.
      strip->anchoredPosition = engine::Vec2{0.0f, static_cast<float>(position)};
    }
  }
  setActive(panel, true);
}

}  // namespace game::economy
