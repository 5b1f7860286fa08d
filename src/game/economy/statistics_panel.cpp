// The statistics panel: an overall page and one page per level, refreshed on every opening.
#include <cmath>
#include <cstdint>

#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/text.h"
#include "game/economy/game_handler.h"
#include "game/ui/number_format.h"

namespace game {
namespace {

// Two decimals, ties to even; past 1e16 a double has no fraction left to round.
double roundToCents(double value) {
  if (!(std::fabs(value) < 1e16)) return value;
  return std::nearbyint(value * 100.0) / 100.0;
}

void writeLine(engine::GameObject* page, std::size_t child, const std::string& text) {
  if (page == nullptr || child >= page->childCount()) return;
  if (auto* label = page->child(child)->getComponent<engine::Text>()) label->text = text;
}

}  // namespace

void GameHandler::toStats(int level) {
  if (StatsSlidePanel != nullptr && StatsSlidePanel->childCount() > 0) {
    engine::GameObject* overall = StatsSlidePanel->child(0);
    writeLine(overall, 0, "Level: " + defaultDecimalText(this->level));
    writeLine(overall, 1, "Total Income: " + convertToAbbrForm(income));
    writeLine(overall, 2, "Offline Income: " + convertToAbbrForm(roundToCents(income / awayIncomeDivisor)));
    writeLine(overall, 3, "Candies Sold: " + convertToAbbrForm(candiesSold));
    writeLine(overall, 4, "Coins Spent: " + convertToAbbrForm(coinsSpent));
    writeLine(overall, 5, "Gems Spent: " + convertToAbbrForm(gemsSpent));
    writeLine(overall, 6, "High Score: " + convertToAbbrForm(highScore));
    writeLine(overall, 7, "Games Played: " + convertToAbbrForm(gamesPlayed));

    for (int i = 0; i < maxLevel && static_cast<float>(i) < this->level; ++i) {
      if (static_cast<std::size_t>(i + 1) >= StatsSlidePanel->childCount()) break;
      engine::GameObject* page = StatsSlidePanel->child(i + 1);
      const double upgradePrice =
          levelPrices[i] * std::pow(static_cast<double>(i + 2), static_cast<double>((*levelUpgrades)[i]) + 1.0);
      writeLine(page, 3, "Income: " + convertToAbbrForm(incomes[i]) + " /min");
      writeLine(page, 4, "Upgrade Price: " + convertToAbbrForm(upgradePrice));
      writeLine(page, 5, "Booster Price: " + convertToAbbrForm(boosterPrices[i]));
      writeLine(page, 6, "Transport Limit: " + convertToAbbrForm(sellLimits[i]));
      writeLine(page, 7, "Upgrades: " + defaultDecimalText((*levelUpgrades)[i]));
    }
  }

  if (StatsPanel != nullptr && StatsPanel->childCount() > 0 && StatsPanel->child(0)->childCount() > 0 &&
      StatsPanel->child(0)->child(0)->childCount() > 0) {
    if (auto* strip = StatsPanel->child(0)->child(0)->child(0)->getComponent<engine::RectTransform>()) {
      // Widened first: a page number far out of range must not overflow; the slide clamps it.
      const std::int64_t position = static_cast<std::int64_t>(statsPageHeight) * level;
      strip->anchoredPosition = engine::Vec2{0.0f, static_cast<float>(position)};
    }
  }
  if (StatsPanel != nullptr) StatsPanel->setActive(true);
}

}  // namespace game
