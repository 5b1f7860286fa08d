#pragma once
// The tuning values of a balance run, read from the settings file's "tuning" object over today's
// values, and handed to the game scene so that its own economy code runs with them.

#include <array>

namespace balance {

class JsonFields;

struct Tuning {
  std::array<double, 10> levelPrices{10, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18, 1e21, 1e24, 1e27};
};

// Reads the members present in `fields` over `tuning`; throws SettingsError naming the field.
void readTuning(JsonFields& fields, Tuning& tuning);

}  // namespace balance
