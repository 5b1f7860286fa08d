#pragma once
// How a simulated player plays: when they come to the game and for how long, what they spend
// coins and gems on, whether they play candy games and watch rewarded ads. The defaults are a
// casual player: four sessions of about ten minutes a day between 08:00 and 22:00.

#include <string>

namespace balance {

class JsonFields;

struct Strategy {
  // --- When they play ---------------------------------------------------------------------------
  int sessionsPerDay = 4;
  double sessionMinutes = 10;  // mean length of a session
  double jitter = 0.3;         // each session's length and start vary by up to this share
  int dayStartHour = 8;        // sessions spread evenly over the waking day, local = UTC here
  int dayEndHour = 22;

  // --- What they spend on ----------------------------------------------------------------------
  // "cheapest-first": buy whatever is cheapest now, upgrade or the next unlock, while coins last.
  // "save-for-unlock": unlock the next level as soon as it is paid for; upgrades only when one
  // costs at most `upgradeShare` of that unlock (so saving is barely slowed).
  std::string spend = "cheapest-first";
  double upgradeShare = 0.1;
  bool boost = true;  // buy a booster for the highest affordable level whenever gems allow

  // --- Candy games and ads ---------------------------------------------------------------------
  bool playCandyGames = true;  // start one whenever energy allows
  bool watchFreeGem = true;    // the free-gem video whenever it is offered
  bool watchChestAd = true;    // ten times the chest's candy, when offered
  bool watchOfflineAd = true;  // ten times the offline income, when offered
  double adFillRate = 0.9;     // share of ad loads that get an ad

  // How well they play the candy game: a skill profile ("bot", "expert", "casual", "newcomer";
  // see skill.h), and optionally a better one they grow into: the share of games played at
  // `improvesTo` rises evenly from none at the first game to all after `gamesToImprove` games.
  std::string skill = "bot";
  std::string improvesTo;  // empty: no improvement
  int gamesToImprove = 200;

  // --- Reaction --------------------------------------------------------------------------------
  double thinkSeconds = 1.0;  // the player looks at the screen and acts this often

  // Reads the members present in `fields` over the current values; throws SettingsError.
  void read(JsonFields& fields);
};

}  // namespace balance
