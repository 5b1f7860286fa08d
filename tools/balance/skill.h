#pragma once
// How well a simulated player plays the candy game. Each profile is the physics bot with a human's
// limits: it steers toward where the falling objects were a reaction time ago, not where they are,
// and its aim wanders off by an error that drifts (a random walk pulled back toward none, lasting
// about `noiseSeconds`). Its candy games are recorded into a table of its own by
// `candyworks-balance --calibrate N --skill NAME` and built into the program, as the perfect
// bot's are (see docs/balance.md).

#include <string>
#include <vector>

#include "candy_games.h"

namespace balance {

struct SkillProfile {
  std::string name;
  double reactionSeconds = 0;  // the bot sees the scene this long after it happened
  double aimNoise = 0;         // standard deviation of the aim's error, a share of the screen width
  double noiseSeconds = 1;     // how long an aim error lasts
};

// "bot" (the demo's bot as it is: no delay, no error), "expert", "casual", "newcomer".
const std::vector<SkillProfile>& skillProfiles();
// The profile named `name`, or null.
const SkillProfile* findSkill(const std::string& name);
// The built-in table of the profile's recorded games.
const CandyGameTable& builtInTable(const std::string& skill);

}  // namespace balance
