#pragma once
// A sweep: one configuration per value of one tuning field, the rest as the base configuration
// has it, so the report can plot what the field does to the chosen measures (its sensitivity).
//
//   --sweep tuning.tripTimes[2]=10..40:4       10, 20, 30, 40
//   --sweep tuning.energyRegenTime=60..960:5 --sweep-scale geometric     60, 120, 240, 480, 960

#include <string>
#include <vector>

#include "config.h"

namespace balance {

struct Sweep {
  std::string field;              // as given: "tuning.tripTimes[2]"
  std::vector<std::string> path;  // within "tuning": {"chest", "factors"}
  int index = -1;                 // the array element, -1 for a single number
  double from = 0;
  double to = 0;
  int steps = 0;
  bool geometric = false;
  bool whole = false;  // the field takes whole numbers: each value is rounded to one

  // Parses "tuning.FIELD[INDEX]=FROM..TO:STEPS" for a field the settings file knows; throws
  // std::invalid_argument saying what is wrong.
  static Sweep parse(const std::string& text, bool geometric);
  // The swept values, from `from` to `to` both included (rounded for a whole-number field).
  std::vector<double> values() const;
  // `base` with the field set to `value`, checked as a settings file's field is (throws
  // SettingsError naming the field); named after the field and the value.
  Config apply(const Config& base, double value) const;
};

// The measures a sweep can plot: "unlock:N" and "unlock-played:N" (median calendar or played hours
// to unlock level N), "level", "coins", "income" (medians at the end), "energy-wait" (median hours
// waiting on energy). Throws std::invalid_argument for any other.
std::vector<std::string> parseSweepMeasures(const std::string& list);

}  // namespace balance
