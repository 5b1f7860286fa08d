#pragma once
// The tuning values of a balance run: the game's own tuning struct, read from the settings
// file's "tuning" object over today's values and handed to the game scene, whose economy code
// reads nothing else.

#include <vector>

#include "game/tuning.h"

namespace balance {

class JsonFields;

using Tuning = game::EconomyTuning;

// What the settings file accepts for one tuning field. The reader checks every field against this
// table and nothing else, so every tuning it accepts can be drawn from it (a test plays random
// ones through the game).
struct TuningRange {
  const char* name;  // as in the file; a chest field as "chest.secondFrom"
  double lowest;
  double highest;
  bool whole;     // whole numbers only
  int count = 1;  // an array's length, 1 for a single number
};
const std::vector<TuningRange>& tuningRanges();

// Also true of an accepted tuning: freeGemHighest >= freeGemLowest, chest.thirdFrom >
// chest.secondFrom, and each chest band's lowest <= highest ("chest.bands": three types of three
// [lowest, highest] pairs, each number within the range).

// Reads the members present in `fields` over `tuning`; throws SettingsError naming the field.
void readTuning(JsonFields& fields, Tuning& tuning);

}  // namespace balance
