#include "app/history_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "game/levels.h"
#include "game/tuning_json.h"
#include "platform/figure_files.h"

namespace app {

namespace {

using nlohmann::json;

constexpr const char* kUsers = "users/";
constexpr std::int64_t kSessionGapSeconds = std::int64_t{30} * 60;

// One kept moment of a player's record.
struct Row {
  // The game's clock at that save (lastOnline); for a record no game has saved, its first
  // save's, else when it was written.
  std::int64_t moment = 0;
  std::int64_t written = 0;
  std::int64_t lastOnline = 0;
  double coin = 0, candy = 0, gem = 0, level = 1, energy = 0;
};

struct Player {
  std::string uid;
  std::vector<Row> rows;  // in time order, no two alike
};

double numberAt(const json& doc, const char* key, double otherwise) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_number() ? it->get<double>() : otherwise;
}

bool rowOf(const cloud::RecordSnapshot& s, Row* row) {
  const json doc = json::parse(s.json, nullptr, false);
  if (!doc.is_object()) {
    return false;
  }
  row->written = s.taken;
  row->lastOnline = static_cast<std::int64_t>(numberAt(doc, "lastOnline", 0));
  row->moment = row->lastOnline > 0 ? row->lastOnline : s.taken;
  row->coin = numberAt(doc, "coin", 0);
  row->candy = numberAt(doc, "candy", 0);
  row->gem = numberAt(doc, "gem", 0);
  row->level = numberAt(doc, "level", 1);
  row->energy = numberAt(doc, "energy", 0);
  return true;
}

using platform::csvCell;
using platform::csvNumber;
using platform::quantile;

json orNull(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

// A variant's name as a file name: letters, digits, '-', '_' and '.', the rest as '_'.
std::string fileStem(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    out += plain ? c : '_';
  }
  return out.empty() || out[0] == '.' ? "_" + out : out;
}

}  // namespace

std::string writeHistoryReport(const HistoryReportInput& input, const std::string& out,
                               std::string* summaryLine) {
  // The variants: the document's, or one for everyone.
  game::TuningDocument document;
  std::int64_t published = 0;
  if (!input.tuningJson.empty()) {
    try {
      document =
          game::parseTuningDocument(input.tuningJson, "version " + std::to_string(input.tuningVersion));
    } catch (const game::TuningError& e) {
      return e.what();
    }
    published = input.tuningPublished;
  } else {
    document.variants.push_back({"built-in", 1, game::EconomyTuning{}});
  }

  std::map<std::string, Player> players;
  for (const std::vector<cloud::RecordSnapshot>* source : {&input.snapshots, &input.records}) {
    for (const cloud::RecordSnapshot& s : *source) {
      Row row;
      if (s.path.rfind(kUsers, 0) != 0 || s.taken < input.since || !rowOf(s, &row)) {
        continue;
      }
      Player& p = players[s.path];
      p.uid = s.path.substr(std::string(kUsers).size());
      p.rows.push_back(row);
    }
  }

  std::vector<std::vector<const Player*>> byVariant(document.variants.size());
  int before = 0;
  for (auto& [path, p] : players) {
    // A record no game has saved yet (no lastOnline: as made at sign-up) comes before the
    // first save, on the game's clock; its write time is on the service's, which may differ.
    std::int64_t firstSave = 0;
    for (const Row& r : p.rows) {
      if (r.lastOnline > 0 && (firstSave == 0 || r.lastOnline < firstSave)) {
        firstSave = r.lastOnline;
      }
    }
    for (Row& r : p.rows) {
      if (r.lastOnline <= 0 && firstSave > 0) {
        r.moment = firstSave;
      }
    }
    std::sort(p.rows.begin(), p.rows.end(), [](const Row& a, const Row& b) {
      return a.moment != b.moment ? a.moment < b.moment : a.written < b.written;
    });
    // The current record is usually the newest snapshot again.
    p.rows.erase(std::unique(p.rows.begin(), p.rows.end(),
                             [](const Row& a, const Row& b) {
                               return a.moment == b.moment && a.level == b.level && a.coin == b.coin &&
                                      a.candy == b.candy && a.gem == b.gem && a.energy == b.energy;
                             }),
                 p.rows.end());
    // Who played before this tuning was served did not start under it.
    if (p.rows.front().written < published) {
      ++before;
      continue;
    }
    byVariant[document.experiment.empty() ? 0 : game::variantFor(document, p.uid)].push_back(&p);
  }

  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(out) / "variants", ec);
  if (ec) {
    return "cannot create " + out + ": " + ec.message();
  }

  std::string rowsCsv = "config,player,uid,day,session,hours,coin,candy,gem,level,energy\n";
  std::string unlocksCsv = "config,player,uid,level,hours,played_hours\n";
  std::string sessionsCsv = "config,player,uid,days,sessions,sessions_per_day\n";
  json summary;
  summary["since"] = input.since;
  summary["until"] = input.until;
  summary["days"] = static_cast<double>(input.until - input.since) / 86400.0;
  summary["tuningVersion"] = input.tuningVersion;
  summary["experiment"] = document.experiment;
  summary["playersBeforeTheTuning"] = before;
  summary["variants"] = json::array();

  for (std::size_t v = 0; v < document.variants.size(); ++v) {
    const game::TuningVariant& variant = document.variants[v];
    const std::string config = csvCell(variant.name);
    std::vector<std::vector<double>> unlockHours(game::kLevelCount);
    std::vector<double> levels, perDay, sessionsSeen;
    for (std::size_t index = 0; index < byVariant[v].size(); ++index) {
      const Player& p = *byVariant[v][index];
      const std::int64_t start = p.rows.front().moment;
      int sessions = 0;
      std::int64_t lastSave = 0;
      int lastDay = -1;
      int inDay = 0;
      std::vector<double> reached(game::kLevelCount, std::numeric_limits<double>::infinity());
      for (const Row& r : p.rows) {
        const double hours = static_cast<double>(r.moment - start) / 3600.0;
        const int day = static_cast<int>(std::floor(hours / 24));
        // A save long after the one before it is another start of the game; the saves of one
        // sitting (after a candy game, an unlock, at the pause) are minutes apart.
        if (r.lastOnline > 0 && (sessions == 0 || r.lastOnline - lastSave > kSessionGapSeconds)) {
          ++sessions;
          inDay = day == lastDay ? inDay + 1 : 0;
          lastDay = day;
        }
        if (r.lastOnline > 0) {
          lastSave = std::max(lastSave, r.lastOnline);
        }
        rowsCsv += config + "," + std::to_string(index) + "," + csvCell(p.uid) + "," + std::to_string(day) +
                   "," + std::to_string(inDay) + "," + csvNumber(hours) + "," + csvNumber(r.coin) + "," +
                   csvNumber(r.candy) + "," + csvNumber(r.gem) + "," + csvNumber(r.level) + "," +
                   csvNumber(r.energy) + "\n";
        for (int level = 2; level <= game::kLevelCount; ++level) {
          if (r.level >= level && std::isinf(reached[level - 1])) {
            reached[level - 1] = hours;
            unlocksCsv += config + "," + std::to_string(index) + "," + csvCell(p.uid) + "," +
                          std::to_string(level) + "," + csvNumber(hours) + ",\n";
          }
        }
      }
      for (int level = 2; level <= game::kLevelCount; ++level) {
        unlockHours[level - 1].push_back(reached[level - 1]);
      }
      // Days from the first session to the span's end, at least one: a player who stopped
      // coming counts their absence as days without a session. The end is on the game's clock,
      // as the moments are: the time since the last write, after the last moment.
      const Row& last = p.rows.back();
      const std::int64_t end = last.moment + std::max<std::int64_t>(0, input.until - last.written);
      const double days = std::max(1.0, static_cast<double>(end - start) / 86400.0);
      const double count = static_cast<double>(sessions);
      sessionsCsv += config + "," + std::to_string(index) + "," + csvCell(p.uid) + "," + csvNumber(days) +
                     "," + csvNumber(count) + "," + csvNumber(count / days) + "\n";
      levels.push_back(p.rows.back().level);
      perDay.push_back(count / days);
      sessionsSeen.push_back(count);
    }
    json unlocks = json::array();
    for (int level = 2; level <= game::kLevelCount; ++level) {
      const std::vector<double>& hours = unlockHours[level - 1];
      unlocks.push_back(
          {{"level", level},
           {"reached", std::count_if(hours.begin(), hours.end(), [](double h) { return std::isfinite(h); })},
           {"medianHours", orNull(quantile(hours, 0.5))},
           {"p10Hours", orNull(quantile(hours, 0.1))},
           {"p90Hours", orNull(quantile(hours, 0.9))}});
    }
    // Named as the variant, so the simulator's run of it carries the same name.
    const std::string settingsFile = "variants/" + fileStem(variant.name) + ".json";
    summary["variants"].push_back({{"name", variant.name},
                                   {"share", variant.share},
                                   {"players", byVariant[v].size()},
                                   {"settings", settingsFile},
                                   {"unlocks", unlocks},
                                   {"medianLevel", orNull(quantile(levels, 0.5))},
                                   {"medianSessionsPerDay", orNull(quantile(perDay, 0.5))},
                                   {"medianSessions", orNull(quantile(sessionsSeen, 0.5))}});
    // What the simulator needs to play the same variant: its name and its tuning.
    const json settings = {{"name", variant.name}, {"tuning", game::tuningToJson(variant.tuning)}};
    if (std::string why =
            platform::writeFileWhole(std::filesystem::path(out) / settingsFile, settings.dump(2) + "\n");
        !why.empty()) {
      return why;
    }
  }

  const std::filesystem::path dir(out);
  for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"real.csv", rowsCsv},
                                   {"real-unlocks.csv", unlocksCsv},
                                   {"real-sessions.csv", sessionsCsv}}) {
    if (std::string why = platform::writeFileWhole(dir / name, text); !why.empty()) {
      return why;
    }
  }
  if (std::string why = platform::writeFileWhole(dir / "real.json", summary.dump(2) + "\n"); !why.empty()) {
    return why;
  }
  std::ostringstream line;
  line << "report: " << players.size() - static_cast<std::size_t>(before) << " players";
  for (std::size_t v = 0; v < document.variants.size(); ++v) {
    line << (v == 0 ? " (" : ", ") << document.variants[v].name << " " << byVariant[v].size();
  }
  line << ")";
  if (before > 0) {
    line << ", " << before << " left out (they started before version " << input.tuningVersion << ")";
  }
  line << "; written to " << out;
  *summaryLine = line.str();
  return {};
}

}  // namespace app
