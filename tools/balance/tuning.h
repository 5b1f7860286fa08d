#pragma once
// The tuning values of a balance run: the game's own tuning struct, read from the settings
// file's "tuning" object over today's values and handed to the game scene, whose economy code
// reads nothing else.

#include "game/tuning.h"

namespace balance {

class JsonFields;

using Tuning = game::EconomyTuning;

// Reads the members present in `fields` over `tuning`; throws SettingsError naming the field.
void readTuning(JsonFields& fields, Tuning& tuning);

}  // namespace balance
