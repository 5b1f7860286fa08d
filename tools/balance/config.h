#pragma once
// A balance run's settings file: a name, the strategy and the tuning values the game reads. Every
// member is optional; what is left out keeps today's value, so `{}` is today's game.
//
//   {"name": "cheaper level 3",
//    "strategy": {"sessionsPerDay": 6, "spend": "save-for-unlock"},
//    "tuning": {"levelPrices": [10, 1000, 500000, 1e9, 1e12, 1e15, 1e18, 1e21, 1e24, 1e27]}}

#include <filesystem>
#include <string>

#include "strategy.h"
#include "tuning.h"

namespace balance {

struct Config {
  std::string name = "today";
  Strategy strategy;
  Tuning tuning;  // today's values unless the file says otherwise

  // Throws SettingsError ("FILE: FIELD: why") for a file that cannot be read or used.
  static Config load(const std::filesystem::path& file);
  static Config fromJson(const std::string& text, const std::string& source);
};

}  // namespace balance
