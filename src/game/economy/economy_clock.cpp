// The frame routine's economy work: the one-time rebuild after the record arrives, and the
// clocks (income, free gem, energy, trips and boosters) that run every frame.
#include <cmath>

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/economy/game_handler.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"
#include "platform/wall_clock.h"

namespace game {
namespace {

constexpr std::int64_t kEnergyPeriod = static_cast<std::int64_t>(GameHandler::energyRegenTime);

void setButtonEnabled(engine::GameObject* object, bool enabled) {
  if (object == nullptr) return;
  if (auto* button = object->getComponent<engine::Button>()) button->setEnabled(enabled);
}

}  // namespace

void GameHandler::rebuild() {
  inbox_->start.store(false, std::memory_order_relaxed);
  setText(GemText, convertToAbbrForm(gem));
  setText(CoinText, convertToAbbrForm(coin));
  setText(CandyText, convertToAbbrForm(candy));

  income = 0;
  // The record was normalised on arrival, but the bound on i is what keeps the ten-entry arrays
  // safe whatever `level` holds.
  for (int i = 0; i < maxLevel && static_cast<float>(i) < level; ++i) {
    recomputeLevel(i);
    if (LimitTexts[i] != nullptr) setText(LimitTexts[i]->getComponent<engine::Text>(), convertToAbbrForm(sellLimits[i]));
    income += incomes[i];
    if (i >= 1) showLevelUnlocked(i);
  }
  setText(IncomeText, convertToAbbrForm(income) + " / min");

  const std::optional<std::int64_t> away = awayTime();
  const std::int64_t minutesAway = away ? *away / 60 : 0;
  offlineIncome = std::nearbyint((income / awayIncomeDivisor) * static_cast<double>(minutesAway));
  coin += offlineIncome;
  setText(CoinText, convertToAbbrForm(coin));
  if (offlineIncome > 0 && OfflineIncomeAdPanel != nullptr && OfflineIncomeAdPanel->childCount() > 0 &&
      OfflineIncomeAdPanel->child(0)->childCount() > 0) {
    setText(OfflineIncomeAdPanel->child(0)->child(0)->getComponent<engine::Text>(),
            "Offline Income: " + convertToAbbrForm(offlineIncome) + "                 10 X Offline Income?");
  }

  // Energy: resume the countdown saved with the record, catching up whole periods spent away.
  energyRegenTimer = energyRegenTime;
  bool running = false;
  if (energy != maxEnergy) {
    const std::int64_t now = services_.clock.nowSeconds();
    std::int64_t elapsed = 0;
    const bool overflow = __builtin_sub_overflow(now, lastOnline, &elapsed);
    if (lastOnline == 0 || overflow || elapsed <= 0) {
      setText(EnergyTimerText, convertToMinuteForm(energyRegenTimer));
      running = true;
    } else if (elapsed < lastEnergyTimer) {
      energyRegenTimer = static_cast<float>(lastEnergyTimer - elapsed);
      setText(EnergyTimerText, convertToMinuteForm(energyRegenTimer));
      running = true;
    } else {
      const std::int64_t extra = elapsed - lastEnergyTimer;
      const std::int64_t periods = (extra / 60) / 3;
      const double refilled = static_cast<double>(energy) + 1.0 + static_cast<double>(periods);
      if (refilled >= maxEnergy) {
        energy = maxEnergy;
      } else {
        energy = static_cast<float>(refilled);
        energyRegenTimer = static_cast<float>(kEnergyPeriod - extra + kEnergyPeriod * periods);
        setText(EnergyTimerText, convertToMinuteForm(energyRegenTimer));
        running = true;
      }
    }
  }
  isEnergyRegen = running;
  if (EnergyBar != nullptr) EnergyBar->setValue(energy / maxEnergy);

  // Free gem: offered unless the saved countdown has time left after the absence.
  isFreeGemAd = true;
  freeGemAdTimer = 0;
  setButtonEnabled(VideoAdButton, true);
  setText(FreeGemAdTimerText, "Free Gem");
  if (away && *away < lastGemAdTimer) {
    freeGemAdTimer = static_cast<float>(lastGemAdTimer - *away);
    setButtonEnabled(VideoAdButton, false);
    setText(FreeGemAdTimerText, convertToMinuteForm(freeGemAdTimer));
    isFreeGemAd = false;
  }

  if (LoadingPanel != nullptr) LoadingPanel->setActive(false);
  if (minutesAway >= offlinePanelMinutes && offlineIncome > 0 && OfflineIncomeAdPanel != nullptr) {
    OfflineIncomeAdPanel->setActive(true);
  }
}

void GameHandler::payIncome() {
  incomeTimer -= time().deltaTime();
  if (incomeTimer < 0) {
    coin += income;
    incomeTimer = incomeTime;  // the overshoot is dropped, not carried
    setText(CoinText, convertToAbbrForm(coin));
    playSound(CoinSound);
  }
}

void GameHandler::runFreeGemCountdown() {
  if (isFreeGemAd) return;
  freeGemAdTimer -= time().deltaTime();
  setText(FreeGemAdTimerText, convertToMinuteForm(freeGemAdTimer));
  if (freeGemAdTimer < 0) {
    isFreeGemAd = true;
    setText(FreeGemAdTimerText, "Free Gem");
    setButtonEnabled(VideoAdButton, true);
  }
}

void GameHandler::runEnergyCountdown() {
  if (!isEnergyRegen) return;
  energyRegenTimer -= time().deltaTime();
  setText(EnergyTimerText, convertToMinuteForm(energyRegenTimer));
  if (energyRegenTimer < 0) {
    energy += 1;
    if (EnergyBar != nullptr) EnergyBar->setValue(energy / maxEnergy);
    energyRegenTimer = energyRegenTime;
    setText(EnergyTimerText, convertToMinuteForm(energyRegenTimer));
    if (energy == maxEnergy) {
      isEnergyRegen = false;
      setText(EnergyTimerText, "");
    }
  }
}

void GameHandler::vehicleReturn(int i) {
  transportRegenTimers[i] = transportRegenTimes[i];
  playAnimation(Vehicles[i], "RideBack");
  setVehicleEnabled(i, true);
  isTransportRegen[i] = false;
}

void GameHandler::boosterSale(int i) {
  levelBoosters[i] = false;
  candy -= sellLimits[i];
  coin += sellLimits[i] * (candyPrice * boosterBonus);
  candiesSold += sellLimits[i];
}

void GameHandler::runTripsAndBoosters() {
  const bool economyShown = GamePanel != nullptr && GamePanel->activeSelf();
  const float dt = time().deltaTime();
  for (int i = 0; i < maxLevel; ++i) {
    const bool onTrip = isTransportRegen[i];
    const bool boosted = levelBoosters[i];
    if (onTrip && boosted && candy >= sellLimits[i] && economyShown && transportRegenTimers[i] > boosterTripMargin) {
      boosterSale(i);
      playSound(CoinSound);
      writeStatistic(services_.store, localkeys::kCandiesSold, candiesSold);
      setText(CoinText, convertToAbbrForm(coin));
      setText(CandyText, convertToAbbrForm(candy));
      vehicleReturn(i);
      continue;
    }
    if (onTrip) {
      transportRegenTimers[i] -= dt;
      if (transportRegenTimers[i] < 0 && economyShown) vehicleReturn(i);
    } else if (boosted && candy >= sellLimits[i] && economyShown) {
      boosterSale(i);
      // The statistics page shows the line with its caption; keep it that way when refreshing.
      if (StatsSlidePanel != nullptr && StatsSlidePanel->childCount() > 0 &&
          StatsSlidePanel->child(0)->childCount() > 3) {
        setText(StatsSlidePanel->child(0)->child(3)->getComponent<engine::Text>(),
                "Candies Sold: " + convertToAbbrForm(candiesSold));
      }
      writeStatistic(services_.store, localkeys::kCandiesSold, candiesSold);
      setText(CoinText, convertToAbbrForm(coin));
      setText(CandyText, convertToAbbrForm(candy));
    }
  }
}

}  // namespace game
