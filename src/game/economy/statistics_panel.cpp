// The statistics panel: an overall page and one page per level, refreshed on every opening.
#include <cstdint>

#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/text.h"
#include "game/economy/economy_steps.h"
#include "game/economy/game_handler.h"
#include "game/ui/number_format.h"
#include "game/ui/scene_helpers.h"

namespace game {
namespace {

// The label is picked by child position, so the page's child order must match the indices used
// below; a page with fewer children just goes without the later lines.
void writeLine(engine::GameObject* page, std::size_t child, const std::string& text) {
  if (page != nullptr && child < page->childCount()) {
    ui::setText(ui::labelOf(page->child(child)), text);
  }
}

}  // namespace

void GameHandler::toStats(int level) {
  // A missing or empty panel skips only the overall page; the base class call at the end still
  // runs.
  if (StatsSlidePanel != nullptr && StatsSlidePanel->childCount() > 0) {
    engine::GameObject* overall = StatsSlidePanel->child(0);
    // The parameter hides the field of the same name, so `this->` is needed to show the player's
    // own level.
    writeLine(overall, 0, "Level: " + defaultDecimalText(this->level));
    writeLine(overall, 1, "Total Income: " + convertToAbbrForm(income));
    // The quotient is rounded, not the income: 10 over a divisor of 4 gives 2.5.
    writeLine(overall, 2,
              "Offline Income: " + convertToAbbrForm(roundToCents(income / tuning_.awayIncomeDivisor)));
    writeLine(overall, 3, "Candies Sold: " + convertToAbbrForm(candiesSold));
    writeLine(overall, 4, "Coins Spent: " + convertToAbbrForm(coinsSpent));
    writeLine(overall, 5, "Gems Spent: " + convertToAbbrForm(gemsSpent));
    writeLine(overall, 6, "High Score: " + convertToAbbrForm(highScore));
    writeLine(overall, 7, "Games Played: " + convertToAbbrForm(gamesPlayed));
  }
  EconomyController::toStats(level);
}

}  // namespace game
