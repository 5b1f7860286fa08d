#pragma once
// The tuning values of a balance run: the game's own tuning struct, read from the settings
// file's "tuning" object over today's values (by the game's own reader, game/tuning_json.h) and
// handed to the game scene, whose economy code reads nothing else.

#include "game/tuning.h"
#include "game/tuning_json.h"

namespace balance {

using Tuning = game::EconomyTuning;

// What the settings file accepts for one tuning field (game/tuning_json.h): the reader checks
// every field against this table and nothing else, so every tuning it accepts can be drawn from
// it (a test plays random ones through the game).
using TuningRange = game::TuningRange;
using game::tuningRanges;

// Reads the members present in `fields` over `tuning`; throws SettingsError naming the field.
using game::readTuning;

}  // namespace balance
