#pragma once
// The economy rules that the game scene's GameHandler and the tutorial's TutorialHandler both
// follow: the per-level arithmetic as plain functions, and the steps of the clock, the level
// screen, the chest and the statistics pages as templates over a controller's fields of the same
// names. Each controller calls these and adds what only it does (statistics, saves, ad offers,
// hints), so the two cannot drift apart where they are meant to agree.
//
// A controller type H offers, as public members: the constants maxLevel, incomeTime,
// energyRegenTime, maxEnergy, candyPrice, boosterBonus, boosterTripMargin, statsPageHeight; the
// economy fields and scene references named as in GameHandler; and levelUpgrades either as a
// ten-float array or as a pointer to one.

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/random.h"
#include "engine/rect_transform.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/catcher/chest_table.h"
#include "game/ui/number_format.h"

namespace game::economy {

// --- Per-level arithmetic ------------------------------------------------------------------------

// Candy one trip of level i carries: level price x (i + 2)^upgrades.
inline double sellLimit(double levelPrice, int i, float upgrades) {
  return levelPrice * std::pow(static_cast<double>(i + 2), static_cast<double>(upgrades));
}
// Coins the next upgrade of level i costs; also the sell limit it leads to.
inline double upgradePrice(double levelPrice, int i, float upgrades) {
  return levelPrice * std::pow(static_cast<double>(i + 2), static_cast<double>(upgrades) + 1.0);
}
inline double boosterPrice(double sellLimit, int i) {
  return sellLimit * (i + 1);
}  // gems
inline double levelIncome(double sellLimit, int i) {
  return sellLimit / (10 * (i + 2));
}  // coins per minute
// One sale takes the whole stock or a full load, whichever is smaller.
inline double saleLoad(double candy, double sellLimit) {
  return candy > sellLimit ? sellLimit : candy;
}
// 1000^(level - 1): what a caught unit, a chest's base amount and a free gem are worth.
inline double scoreMultiplier(float level) {
  return std::pow(1000.0, static_cast<double>(level - 1.0f));
}

// --- Small scene helpers (every reference may be missing) -----------------------------------------

inline void setText(engine::Text* label, const std::string& text) {
  if (label != nullptr) label->text = text;
}
inline void setActive(engine::GameObject* object, bool on) {
  if (object != nullptr) object->setActive(on);
}
inline void playSound(engine::Sound* sound) {
  if (sound != nullptr) sound->play();
}
inline void playAnimation(engine::GameObject* object, const char* state) {
  if (object == nullptr) return;
  if (auto* animator = object->getComponent<engine::Animator>()) animator->play(state);
}
inline void setButtonEnabled(engine::GameObject* object, bool enabled) {
  if (object == nullptr) return;
  if (auto* button = object->getComponent<engine::Button>()) button->setEnabled(enabled);
}
// The label on child(first)->child(second) of `holder`, as panels address their texts.
inline engine::Text* nestedLabel(engine::GameObject* holder, std::size_t first, std::size_t second) {
  if (holder == nullptr || first >= holder->childCount()) return nullptr;
  engine::GameObject* group = holder->child(first);
  if (second >= group->childCount()) return nullptr;
  return group->child(second)->getComponent<engine::Text>();
}

template <class H>
auto& upgradesOf(H& h) {
  if constexpr (requires { h.levelUpgrades->size(); }) {
    return *h.levelUpgrades;
  } else {
    return h.levelUpgrades;
  }
}

// --- Level screen ---------------------------------------------------------------------------------

// Sell limit, booster price and income of level i from its price and upgrade count.
template <class H>
void recomputeLevel(H& h, int i) {
  h.sellLimits[i] = sellLimit(h.levelPrices[i], i, upgradesOf(h)[i]);
  h.boosterPrices[i] = boosterPrice(h.sellLimits[i], i);
  h.incomes[i] = levelIncome(h.sellLimits[i], i);
}

// Shows level i as unlocked: statistics page, lock cover, panels, vehicle and row buttons.
template <class H>
void showLevelUnlocked(H& h, int i) {
  if (h.StatsSlidePanel != nullptr && static_cast<std::size_t>(i + 1) < h.StatsSlidePanel->childCount()) {
    engine::GameObject* page = h.StatsSlidePanel->child(i + 1);
    for (std::size_t c = 1; c < page->childCount(); ++c) page->child(c)->setActive(true);
    if (page->childCount() > 0) page->child(0)->setActive(false);
  }
  setActive(h.LockPanels[i], false);
  setActive(h.UpgradePanels[i], true);
  setActive(h.BoostPanels[i], true);
  setActive(h.LimitTexts[i], true);
  for (engine::GameObject* object : {h.Vehicles[i], h.LevelPanels[i]}) {
    if (object == nullptr) continue;
    if (auto* button = object->getComponent<engine::Button>()) button->setInteractable(true);
  }
}

// The start-up's level loop: trips reset, boosters dropped, prices 1000^i (level 0: 10) and the
// unlock price on each lock cover.
template <class H>
void resetLevelPrices(H& h) {
  for (int i = 0; i < H::maxLevel; ++i) {
    h.transportRegenTimers[i] = h.transportRegenTimes[i];
    h.isTransportRegen[i] = false;
    h.levelBoosters[i] = false;
    h.levelPrices[i] = std::pow(1000.0, i);
    if (i >= 1) setText(nestedLabel(h.LockPanels[i], 0, 0), convertToAbbrForm(h.levelPrices[i]));
  }
  // Level 0's price is 10, not 1000^0; set after the loop so no label ever shows 1.
  h.levelPrices[0] = 10;
}

// Every unlocked level's figures and limit label, the income over them, and the unlocked look of
// levels 1 and up; then the income label.
template <class H>
void rebuildLevels(H& h) {
  h.income = 0;
  // The bound on i is what keeps the ten-entry arrays safe whatever `level` holds.
  for (int i = 0; i < H::maxLevel && static_cast<float>(i) < h.level; ++i) {
    recomputeLevel(h, i);
    if (h.LimitTexts[i] != nullptr) {
      setText(h.LimitTexts[i]->template getComponent<engine::Text>(), convertToAbbrForm(h.sellLimits[i]));
    }
    h.income += h.incomes[i];
    if (i >= 1) showLevelUnlocked(h, i);
  }
  setText(h.IncomeText, convertToAbbrForm(h.income) + " / min");
}

// The upgrade of level i, paid for (the controller has checked the coins): the next sell limit is
// the price, booster price and income follow it, and the income is summed again.
template <class H>
void applyUpgrade(H& h, int i, double price) {
  upgradesOf(h)[i] += 1;
  h.income = 0;
  h.sellLimits[i] = price;
  if (h.LimitTexts[i] != nullptr) {
    setText(h.LimitTexts[i]->template getComponent<engine::Text>(), convertToAbbrForm(h.sellLimits[i]));
  }
  h.boosterPrices[i] = boosterPrice(h.sellLimits[i], i);
  h.incomes[i] = levelIncome(h.sellLimits[i], i);
  for (int j = 0; j < H::maxLevel && static_cast<float>(j) < h.level; ++j) h.income += h.incomes[j];
  h.coin -= price;
  setText(h.CoinText, convertToAbbrForm(h.coin));
  setText(h.IncomeText, convertToAbbrForm(h.income) + " / min");
  playSound(h.UpgradeSound);
}

// --- Alert ----------------------------------------------------------------------------------------

template <class H>
void showAlert(H& h, const std::string& message) {
  if (h.AlertPanel == nullptr) return;
  setText(nestedLabel(h.AlertPanel, 0, 0), message);
  h.AlertPanel->setActive(true);
}

template <class H>
void closeAlert(H& h) {
  if (h.AlertPanel == nullptr) return;
  setText(nestedLabel(h.AlertPanel, 0, 0), "");
  h.AlertPanel->setActive(false);
}

// --- Clock ----------------------------------------------------------------------------------------

// Every incomeTime seconds the income is paid; the overshoot is dropped, not carried.
template <class H>
void payIncome(H& h, float dt) {
  h.incomeTimer -= dt;
  if (h.incomeTimer < 0) {
    h.coin += h.income;
    h.incomeTimer = H::incomeTime;
    setText(h.CoinText, convertToAbbrForm(h.coin));
    playSound(h.CoinSound);
  }
}

// One unit of energy every energyRegenTime seconds while below the cap.
template <class H>
void runEnergyCountdown(H& h, float dt) {
  if (!h.isEnergyRegen) return;
  h.energyRegenTimer -= dt;
  setText(h.EnergyTimerText, convertToMinuteForm(h.energyRegenTimer));
  if (h.energyRegenTimer < 0) {
    h.energy += 1;
    if (h.EnergyBar != nullptr) h.EnergyBar->setValue(h.energy / H::maxEnergy);
    h.energyRegenTimer = H::energyRegenTime;
    setText(h.EnergyTimerText, convertToMinuteForm(h.energyRegenTimer));
    if (h.energy == H::maxEnergy) {
      h.isEnergyRegen = false;
      setText(h.EnergyTimerText, "");
    }
  }
}

template <class H>
void vehicleReturn(H& h, int i) {
  h.transportRegenTimers[i] = h.transportRegenTimes[i];
  playAnimation(h.Vehicles[i], "RideBack");
  setButtonEnabled(h.Vehicles[i], true);
  h.isTransportRegen[i] = false;
}

// The trips and boosters of every level. A booster sells a full load at candyPrice x
// boosterBonus per candy as soon as the stock allows while the economy screen is shown; on a trip
// with more than boosterTripMargin seconds left it also brings the vehicle back. After each
// booster sale `sold(i, endedTrip)` runs (the game's statistics), then the labels are written.
template <class H, class Sold>
void runTripsAndBoosters(H& h, float dt, Sold&& sold) {
  const bool economyShown = h.GamePanel != nullptr && h.GamePanel->activeSelf();
  for (int i = 0; i < H::maxLevel; ++i) {
    const bool onTrip = h.isTransportRegen[i];
    const bool boosted = h.levelBoosters[i];
    const bool boosterSells = boosted && h.candy >= h.sellLimits[i] && economyShown;
    if (onTrip && !(boosterSells && h.transportRegenTimers[i] > H::boosterTripMargin)) {
      h.transportRegenTimers[i] -= dt;
      if (h.transportRegenTimers[i] < 0 && economyShown) vehicleReturn(h, i);
      continue;
    }
    if (!boosterSells) continue;
    h.levelBoosters[i] = false;
    h.candy -= h.sellLimits[i];
    h.coin += h.sellLimits[i] * (H::candyPrice * H::boosterBonus);
    if (onTrip) playSound(h.CoinSound);
    sold(i, onTrip);
    setText(h.CoinText, convertToAbbrForm(h.coin));
    setText(h.CandyText, convertToAbbrForm(h.candy));
    if (onTrip) vehicleReturn(h, i);
  }
}

// --- Chest ----------------------------------------------------------------------------------------

// The chest opens: a draw from the chest table times the score multiplier, shown and added to
// the candy stock.
template <class H>
void openChestLid(H& h, engine::Random& random) {
  playSound(h.ChestOpenSound);
  playAnimation(h.Chest, "OpenChest");
  h.chestIncome = 0;
  h.chestType.clear();
  const ChestDraw draw = drawChest(random);
  h.chestType = std::string(chestTypeName(draw.type));
  h.chestIncome = draw.amount * scoreMultiplier(h.level);
  setText(nestedLabel(h.ChestTextsPanel, 0, 0), h.chestType);
  setText(nestedLabel(h.ChestTextsPanel, 1, 0), convertToAbbrForm(h.chestIncome));
  h.candy += h.chestIncome;
  setText(h.CandyText, convertToAbbrForm(h.candy));
}

// The chest closes and the economy screen comes back.
template <class H>
void closeChestScreen(H& h) {
  setActive(h.GamePanel, true);
  playAnimation(h.Chest, "CloseChest");
  if (h.Chest != nullptr && h.Chest->childCount() > 2) h.Chest->child(2)->setActive(false);
  setActive(h.ChestPanel, false);
  h.isOpen = false;
}

// --- Statistics -----------------------------------------------------------------------------------

// The pages of the unlocked levels (page i + 1 is level i).
template <class H>
void writeLevelStatsPages(H& h) {
  if (h.StatsSlidePanel == nullptr) return;
  auto line = [](engine::GameObject* page, std::size_t child, const std::string& text) {
    if (child >= page->childCount()) return;
    if (auto* label = page->child(child)->template getComponent<engine::Text>()) label->text = text;
  };
  for (int i = 0; i < H::maxLevel && static_cast<float>(i) < h.level; ++i) {
    if (static_cast<std::size_t>(i + 1) >= h.StatsSlidePanel->childCount()) break;
    engine::GameObject* page = h.StatsSlidePanel->child(i + 1);
    const float upgrades = upgradesOf(h)[i];
    line(page, 3, "Income: " + convertToAbbrForm(h.incomes[i]) + " /min");
    line(page, 4, "Upgrade Price: " + convertToAbbrForm(upgradePrice(h.levelPrices[i], i, upgrades)));
    line(page, 5, "Booster Price: " + convertToAbbrForm(h.boosterPrices[i]));
    line(page, 6, "Transport Limit: " + convertToAbbrForm(h.sellLimits[i]));
    line(page, 7, "Upgrades: " + defaultDecimalText(upgrades));
  }
}

// Places the page strip at statsPageHeight x page and shows the panel.
template <class H>
void showStatsPage(H& h, int page) {
  engine::GameObject* panel = h.StatsPanel;
  if (panel != nullptr && panel->childCount() > 0 && panel->child(0)->childCount() > 0 &&
      panel->child(0)->child(0)->childCount() > 0) {
    if (auto* strip = panel->child(0)->child(0)->child(0)->template getComponent<engine::RectTransform>()) {
      // Widened first: a page number far out of range must not overflow; the slide clamps it.
      const std::int64_t position = static_cast<std::int64_t>(H::statsPageHeight) * page;
      strip->anchoredPosition = engine::Vec2{0.0f, static_cast<float>(position)};
    }
  }
  setActive(panel, true);
}

}  // namespace game::economy
