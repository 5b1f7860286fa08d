#pragma once
// The economy's rules and steps that the game scene and the tutorial share, as plain functions
// over the two structs a controller owns (Economy, EconomyScene), the tuning it follows and its
// hooks. What only one controller does goes through EconomyHooks; nothing here knows which
// controller calls it.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/random.h"
#include "game/economy/economy.h"
#include "game/economy/economy_hooks.h"
#include "game/economy/economy_scene.h"
#include "game/tuning.h"

namespace game::economy {

// Statistics pages are this far apart in their strip.
inline constexpr float kStatsPageHeight = 315.0f;

// --- Per-level arithmetic (tuning.h has the level's own figures) ----------------------------------
// One sale takes the whole stock or a full load, whichever is smaller.
double saleLoad(double candy, double sellLimit);
// scoreBase^(level - 1): what a caught unit, a chest's base amount and a free gem are worth.
double scoreMultiplier(const EconomyTuning& t, float level);

// --- Level screen --------------------------------------------------------------------------------
// Sell limit, booster price and income of level i from its price and upgrade count.
void recomputeLevel(Economy& e, const EconomyTuning& t, int i);
// Shows level i as unlocked: statistics page, lock cover, panels, vehicle and row buttons.
void showLevelUnlocked(EconomyScene& s, int i);
// Start-up: trips reset, boosters dropped, the level prices and each lock cover's price label.
void resetLevelPrices(Economy& e, EconomyScene& s, const EconomyTuning& t);
// The income: the sum of every unlocked level's, and its label. Whatever changes a level's income
// or the number of levels calls this.
void updateIncome(Economy& e, EconomyScene& s);
// Every unlocked level's figures and limit label, the unlocked look of levels 1 and up; then the
// income.
void rebuildLevels(Economy& e, EconomyScene& s, const EconomyTuning& t);
void showAlert(EconomyScene& s, const std::string& message);
void closeAlert(EconomyScene& s);

// --- Amounts on screen ---------------------------------------------------------------------------
// The coin, gem and candy labels from their amounts (the candy label shows none while a candy game
// runs, until it ends). Whatever changes an amount calls this.
void showAmounts(Economy& e, EconomyScene& s);

// --- Ad offers' captions, from the tuning's rewards ---------------------------------------------
// "10 X Candy (Video)" with today's chestAdFactor.
std::string chestAdCaption(const EconomyTuning& t);
// "Offline Income: 1.5 K" and the offer of offlineAdExtra times more, as the offer panel shows them.
std::string offlineIncomeOffer(const EconomyTuning& t, double offlineIncome);

// --- Energy --------------------------------------------------------------------------------------
// The energy on screen: the bar's fill and, while a unit is being earned, the countdown to it
// (empty at the cap). Whatever changes the energy or its countdown calls this.
void showEnergy(Economy& e, EconomyScene& s, const EconomyTuning& t);
// The energy at a start: a fresh countdown below the cap when `away` is empty (no absence to
// count), otherwise the saved countdown (`countdownLeft` seconds) resumed after `away` seconds,
// with a unit for every whole period that ran out meanwhile, up to the cap.
void resumeEnergy(Economy& e, EconomyScene& s, const EconomyTuning& t, std::optional<std::int64_t> away,
                  std::int64_t countdownLeft);

// --- Clock ---------------------------------------------------------------------------------------
// The frame routine's economy part, in its fixed order: income, free gem (when the hooks offer
// it), energy, then the trips and boosters of every level.
void runClock(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, float dt);

// --- Level operations (bound to the level rows) ---------------------------------------------------
// `i` is the level index; others are ignored. A refusal shows an alert and changes nothing.
void transport(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, int i);
void upgrade(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, int i);
void boost(Economy& e, EconomyScene& s, EconomyHooks& hooks, int i);
// Only the lowest locked level (index == `level`) can be unlocked; others are ignored.
void unlockLevel(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks, int i);

// --- Chest ---------------------------------------------------------------------------------------
// The first press opens the chest (a draw times the score multiplier, added to the candy), the
// next closes the chest screen.
void openChest(Economy& e, EconomyScene& s, const EconomyTuning& t, EconomyHooks& hooks,
               engine::Random& random);

// --- Statistics ----------------------------------------------------------------------------------
// The pages of the unlocked levels (page i + 1 is level i), then the strip placed at `page`
// and the panel shown. The game scene writes its overall page (page 0) before this.
void showLevelStats(Economy& e, EconomyScene& s, const EconomyTuning& t, int page);

}  // namespace game::economy
