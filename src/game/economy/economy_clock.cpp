// The frame routine's economy work: the one-time rebuild after the record arrives, and the
// clocks (income, free gem, energy, trips and boosters) that run every frame.
#include <cmath>

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/persistence/local_keys.h"
#include "game/ui/number_format.h"
#include "platform/wall_clock.h"

namespace game {
namespace {

constexpr std::int64_t kEnergyPeriod = static_cast<std::int64_t>(GameHandler::energyRegenTime);

using economy::setButtonEnabled;

}  // namespace

void GameHandler::rebuild() {
  inbox_->start.store(false, std::memory_order_relaxed);
  setText(GemText, convertToAbbrForm(gem));
  setText(CoinText, convertToAbbrForm(coin));
  setText(CandyText, convertToAbbrForm(candy));

  economy::rebuildLevels(*this);
  catchUpTimeAway(/*resuming=*/false);
  if (LoadingPanel != nullptr) LoadingPanel->setActive(false);
}

void GameHandler::catchUpTimeAway(bool resuming) {
  const std::optional<std::int64_t> away = awayTime();
  const std::int64_t minutesAway = away ? *away / 60 : 0;
  const double earnedAway = std::nearbyint((income / awayIncomeDivisor) * static_cast<double>(minutesAway));
  // A resume that earned nothing leaves an offer still on screen paying what it says.
  if (!resuming || earnedAway > 0) offlineIncome = earnedAway;
  coin += earnedAway;
  setText(CoinText, convertToAbbrForm(coin));
  if (earnedAway > 0 && OfflineIncomeAdPanel != nullptr && OfflineIncomeAdPanel->childCount() > 0 &&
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
  // The clock is read again here, as for the energy: a second may have passed since the minutes.
  const std::optional<std::int64_t> gemAway = awayTime();
  if (gemAway && *gemAway < lastGemAdTimer) {
    freeGemAdTimer = static_cast<float>(lastGemAdTimer - *gemAway);
    setButtonEnabled(VideoAdButton, false);
    setText(FreeGemAdTimerText, convertToMinuteForm(freeGemAdTimer));
    isFreeGemAd = false;
  }

  if (minutesAway >= offlinePanelMinutes && earnedAway > 0 && OfflineIncomeAdPanel != nullptr) {
    OfflineIncomeAdPanel->setActive(true);
  }
}

void GameHandler::payIncome() {
  economy::payIncome(*this, time().deltaTime());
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
  economy::runEnergyCountdown(*this, time().deltaTime());
}

void GameHandler::vehicleReturn(int i) {
  economy::vehicleReturn(*this, i);
}

void GameHandler::boosterSale(int i) {
  // The coins and candy moved in the shared step; what is left is the game's own statistic.
  candiesSold += sellLimits[i];
}

void GameHandler::runTripsAndBoosters() {
  economy::runTripsAndBoosters(*this, time().deltaTime(), [this](int i, bool endedTrip) {
    boosterSale(i);
    // The statistics page shows the line with its caption; keep it that way when refreshing.
    if (!endedTrip && StatsSlidePanel != nullptr && StatsSlidePanel->childCount() > 0 &&
        StatsSlidePanel->child(0)->childCount() > 3) {
      setText(StatsSlidePanel->child(0)->child(3)->getComponent<engine::Text>(),
              "Candies Sold: " + convertToAbbrForm(candiesSold));
    }
    writeStatistic(services_.store, localkeys::kCandiesSold, candiesSold);
  });
}

}  // namespace game
