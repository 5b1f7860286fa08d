/*
 * Reads a table of recorded candy games from JSON, writes one back, draws single games from it and
 * averages over it. fromJson accepts a table only with at least one game and no unknown member,
 * and toJson writes the same two members and row layout. draw depends on there being a game, which
 * a default-built table does not have, while the averages give 0 for an empty one.
 */
#include "candy_games.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "skill.h"

namespace balance {

const CandyGameTable& CandyGameTable::builtIn() {
  return builtInTable("bot");
}

CandyGameTable CandyGameTable::fromJson(std::string_view text, const std::string& source) {
  // With exceptions turned off, malformed text comes back as a discarded value, which is reported
  // as a SettingsError like the other faults.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    throw SettingsError(source + ": not valid JSON");
  }
  CandyGameTable table;
  try {
    JsonFields f(doc, "");
    f.text("measuredWith", table.measuredWith);
    if (!doc.contains("games") || !doc["games"].is_array() || doc["games"].empty()) {
      f.fail("games", "must be a non-empty array of [pumpkins, chest 0 or 1, seconds]");
    }
    const nlohmann::json& games = doc["games"];
    for (std::size_t i = 0; i < games.size(); ++i) {
      const nlohmann::json& g = games[i];
      const std::string where = "games[" + std::to_string(i) + "]";
      // The order matters: the array and size tests come first, so that g[0] to g[2] exist when
      // they are read. [12, 1, 48.5] passes; [12, 2, 48.5] fails on the chest and [12.5, 1, 48.5]
      // on the pumpkins.
      if (!g.is_array() || g.size() != 3 || !g[0].is_number_integer() || g[0].get<long long>() < 0 ||
          !g[1].is_number_integer() || (g[1] != 0 && g[1] != 1) || !g[2].is_number() ||
          g[2].get<double>() < 0 || g[2].get<double>() > 3600) {
        throw SettingsError(where + ": must be [pumpkins, chest 0 or 1, seconds], got " + shortJson(g));
      }
      table.games.push_back({g[0].get<int>(), g[1] == 1, g[2].get<double>()});
    }
    for (const auto& [key, value] : doc.items()) {
      if (key != "measuredWith" && key != "games") {
        throw SettingsError(key + ": unknown field");
      }
    }
  } catch (const SettingsError& e) {
    // Errors from inside name only the field, so the source is put in front here, as in "FILE:
    // games[2]: must be ...".
    throw SettingsError(source + ": " + e.what());
  }
  return table;
}

std::string CandyGameTable::toJson() const {
  // One game a line, so a new calibration reads well in a diff.
  std::string out = "{\n  \"measuredWith\": " + nlohmann::json(measuredWith).dump() + ",\n  \"games\": [\n";
  for (std::size_t i = 0; i < games.size(); ++i) {
    const CandyGameSample& g = games[i];
    // Milliseconds are plenty for a game's length, and keep the file short.
    const double seconds = std::round(g.seconds * 1000.0) / 1000.0;
    out += "    " + nlohmann::json::array({g.pumpkins, g.chest ? 1 : 0, seconds}).dump();
    // JSON allows no comma after the last element.
    out += i + 1 < games.size() ? ",\n" : "\n";
  }
  out += "  ]\n}\n";
  return out;
}

const CandyGameSample& CandyGameTable::draw(std::mt19937_64& random) const {
  // Needs a non-empty table, since a remainder by zero is undefined. One generator step picks the
  // row, so equal seeds draw equal games.
  return games[random() % games.size()];
}

double CandyGameTable::meanPumpkins() const {
  double sum = 0;
  for (const CandyGameSample& g : games) {
    sum += g.pumpkins;
  }
  return games.empty() ? 0 : sum / static_cast<double>(games.size());
}

double CandyGameTable::chestShare() const {
  double chests = 0;
  for (const CandyGameSample& g : games) {
    chests += g.chest ? 1 : 0;
  }
  return games.empty() ? 0 : chests / static_cast<double>(games.size());
}

double CandyGameTable::meanSeconds() const {
  double sum = 0;
  for (const CandyGameSample& g : games) {
    sum += g.seconds;
  }
  return games.empty() ? 0 : sum / static_cast<double>(games.size());
}

}  // namespace balance
