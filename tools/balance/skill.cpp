/*
 * Supplies the fixed list of skill profiles and, under the same names, the recorded game tables
 * parsed from text built into the program. Both are function-local statics, built on first use and
 * then shared by callers.
 */
#include "skill.h"

#include <stdexcept>

namespace balance {

// The built-in tables' text, generated from the JSON files beside the sources at build time.
extern const char* const kBuiltInCandyGames;
extern const char* const kBuiltInCandyGamesExpert;
extern const char* const kBuiltInCandyGamesCasual;
extern const char* const kBuiltInCandyGamesNewcomer;

const std::vector<SkillProfile>& skillProfiles() {
  // The expert, for example, sees the scene 0.12 s late and has an aim error of 1.5% of the screen
  // width.
  static const std::vector<SkillProfile> profiles = {
      {"bot", 0, 0, 1},
      {"expert", 0.12, 0.015, 0.8},
      {"casual", 0.25, 0.05, 0.8},
      {"newcomer", 0.35, 0.08, 0.8},
  };
  return profiles;
}

const SkillProfile* findSkill(const std::string& name) {
  for (const SkillProfile& p : skillProfiles()) {
    if (p.name == name) {
      return &p;
    }
  }
  return nullptr;
}

// The first call parses all four tables, whichever is asked for; threads arriving meanwhile wait
// for it. An unknown name throws, where findSkill returns null.
const CandyGameTable& builtInTable(const std::string& skill) {
  static const CandyGameTable bot = CandyGameTable::fromJson(kBuiltInCandyGames, "the built-in bot table");
  static const CandyGameTable expert =
      CandyGameTable::fromJson(kBuiltInCandyGamesExpert, "the built-in expert table");
  static const CandyGameTable casual =
      CandyGameTable::fromJson(kBuiltInCandyGamesCasual, "the built-in casual table");
  static const CandyGameTable newcomer =
      CandyGameTable::fromJson(kBuiltInCandyGamesNewcomer, "the built-in newcomer table");
  if (skill == "bot") {
    return bot;
  }
  if (skill == "expert") {
    return expert;
  }
  if (skill == "casual") {
    return casual;
  }
  if (skill == "newcomer") {
    return newcomer;
  }
  throw std::invalid_argument("no skill profile " + skill);
}

}  // namespace balance
