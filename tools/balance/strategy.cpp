/*
 * Loads a player's habits from JSON over the values already held, giving each number a permitted
 * range, then checks the fields that depend on each other.
 */
#include "strategy.h"

#include "json_fields.h"

namespace balance {

void Strategy::read(JsonFields& f) {
  f.whole("sessionsPerDay", sessionsPerDay, 1, 48);
  f.number("sessionMinutes", sessionMinutes, 0.5, 24 * 60);
  f.number("jitter", jitter, 0, 0.9);
  f.whole("dayStartHour", dayStartHour, 0, 23);
  f.whole("dayEndHour", dayEndHour, 1, 24);
  // Compared after both hours are read, so setting only dayEndHour to 8 fails against the default
  // start of 8.
  if (dayEndHour <= dayStartHour) {
    f.fail("dayEndHour", "must be later than dayStartHour");
  }
  // In minutes: the defaults need 4 * 10 = 40 of the (22 - 8) * 60 = 840 available.
  if (sessionsPerDay * sessionMinutes > (dayEndHour - dayStartHour) * 60.0) {
    f.fail("sessionMinutes", "the sessions of a day do not fit between dayStartHour and dayEndHour");
  }
  f.text("spend", spend, {"cheapest-first", "save-for-unlock"});
  f.number("upgradeShare", upgradeShare, 0, 1);
  f.flag("boost", boost);
  f.flag("playCandyGames", playCandyGames);
  f.flag("watchFreeGem", watchFreeGem);
  f.flag("watchChestAd", watchChestAd);
  f.flag("watchOfflineAd", watchOfflineAd);
  f.number("adFillRate", adFillRate, 0, 1);
  f.number("thinkSeconds", thinkSeconds, 0.1, 600);
  const std::vector<std::string> skills = {"bot", "expert", "casual", "newcomer"};
  f.text("skill", skill, skills);
  f.text("improvesTo", improvesTo, skills);
  f.whole("gamesToImprove", gamesToImprove, 1, 1'000'000);
  f.rejectUnknown();
}

}  // namespace balance
