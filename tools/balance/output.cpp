/*
 * Turns the results of finished runs into text and puts text on disk. The two CSV builders each
 * take one run and walk its players, giving sessions or unlocks a row each, while the summary
 * builder takes all the runs and reduces each one's players to quantiles and medians. The builders
 * only return strings and touch no file; writing is a separate step that the caller makes with the
 * finished text. Nothing is shared between calls, but every run must carry a valid config pointer,
 * since its name labels the output.
 */
#include "output.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/figure_files.h"

namespace balance {
namespace {

using json = nlohmann::json;

using platform::csvCell;
using platform::csvNumber;
using platform::quantile;

// Infinity becomes null as well as NaN, which matters for quantiles that fall among players who
// never reached a level.
json nanToNull(double d) {
  return std::isfinite(d) ? json(d) : json(nullptr);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, const std::string& content) {
  // The platform call reports failure through its returned text, and an empty text means success.
  if (std::string why = platform::writeFileWhole(file, content); !why.empty()) {
    throw std::runtime_error(why);
  }
}

std::string fileStem(const std::string& name) {
  std::string out;
  for (char c : name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII. Different names can give the same stem: "a b" and "a/b" both
    // become "a-b".
    out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '-';
  }
  // Only an empty name gets the fallback, since every input character yields one output character.
  return out.empty() ? "run" : out;
}

std::string sessionsCsv(const RunResult& run) {
  std::string out =
      "config,player,seed,day,session,hours,played_hours,coin,candy,gem,level,energy,income,candies_sold,"
      "coins_spent,gems_spent,games_played,high_score,candy_games,chests,free_gem_ads,chest_ads,offline_ads,"
      "interstitials,passive_coins,offline_coins,sale_coins,booster_coins,ad_coins,game_candy,chest_candy,"
      "ad_candy,ad_gems,energy_wait_hours\n";
  const std::string config = csvCell(run.config->name);
  for (std::size_t p = 0; p < run.players.size(); ++p) {
    const PlayerResult& player = run.players[p];
    for (const SessionRow& r : player.sessions) {
      const GameState& s = r.state;
      // Totals run from the player's start, not per session, so what one session added is its row
      // minus the player's row before it.
      const Totals& t = r.totals;
      // The cells are matched to the header by position alone, so a column added, moved or removed
      // here needs the same change there.
      const std::vector<std::string> cells = {config,
                                              std::to_string(p),
                                              std::to_string(player.seed),
                                              std::to_string(r.day),
                                              std::to_string(r.session),
                                              csvNumber(r.hours),
                                              csvNumber(t.playedSeconds / 3600.0),
                                              csvNumber(s.coin),
                                              csvNumber(s.candy),
                                              csvNumber(s.gem),
                                              csvNumber(s.level),
                                              csvNumber(s.energy),
                                              csvNumber(s.income),
                                              csvNumber(s.candiesSold),
                                              csvNumber(s.coinsSpent),
                                              csvNumber(s.gemsSpent),
                                              csvNumber(s.gamesPlayed),
                                              csvNumber(s.highScore),
                                              std::to_string(t.candyGames),
                                              std::to_string(t.chests),
                                              std::to_string(t.freeGemAds),
                                              std::to_string(t.chestAds),
                                              std::to_string(t.offlineAds),
                                              std::to_string(t.interstitials),
                                              csvNumber(t.passiveCoins),
                                              csvNumber(t.offlineCoins),
                                              csvNumber(t.saleCoins),
                                              csvNumber(t.boosterCoins),
                                              csvNumber(t.adCoins),
                                              csvNumber(t.gameCandy),
                                              csvNumber(t.chestCandy),
                                              csvNumber(t.adCandy),
                                              csvNumber(t.adGems),
                                              csvNumber(t.energyWaitSeconds / 3600.0)};
      for (std::size_t c = 0; c < cells.size(); ++c) {
        out += (c == 0 ? "" : ",") + cells[c];
      }
      out += '\n';
    }
  }
  return out;
}

std::string unlocksCsv(const RunResult& run) {
  std::string out = "config,player,seed,level,hours,played_hours\n";
  const std::string config = csvCell(run.config->name);
  for (std::size_t p = 0; p < run.players.size(); ++p) {
    const PlayerResult& player = run.players[p];
    // Index i holds level i + 1, so starting at 1 leaves out level 1, which a player has from the
    // start.
    for (std::size_t i = 1; i < player.unlockHours.size(); ++i) {
      // A level not reached keeps the NaN the player's result was filled with and gets no row.
      // Both times are set together on an unlock, so testing one covers the other.
      if (!std::isfinite(player.unlockHours[i])) {
        continue;
      }
      out += config + "," + std::to_string(p) + "," + std::to_string(player.seed) + "," +
             std::to_string(i + 1) + "," + csvNumber(player.unlockHours[i]) + "," +
             csvNumber(player.unlockPlayedHours[i]) + "\n";
    }
  }
  return out;
}

std::string summaryJson(const std::vector<RunResult>& runs, const RunSettings& settings) {
  json out;
  out["days"] = settings.days;
  out["players"] = settings.players;
  out["frameSeconds"] = settings.frameSeconds;
  out["frameRate"] = settings.frameRate;
  out["candyGames"] = settings.candyGames == CandyGameMode::Bot ? "bot" : "sampled";
  out["runs"] = json::array();
  for (const RunResult& run : runs) {
    json r;
    r["name"] = run.config->name;
    r["file"] = fileStem(run.config->name);
    r["wallSeconds"] = run.wallSeconds;
    // Speed counts the whole requested span for every player, even one who stopped early: 100
    // players over 30 days in 60 seconds give 50. A run with no measured time gives 0 instead of a
    // division by zero.
    r["playerDaysPerSecond"] = run.wallSeconds > 0 ? settings.players * settings.days / run.wallSeconds : 0.0;
    json problems = json::array();
    for (const PlayerResult& p : run.players) {
      // Players listed here are not dropped from the unlock figures or the final medians below.
      if (!p.problem.empty()) {
        problems.push_back({{"seed", p.seed}, {"problem", p.problem}});
      }
    }
    r["problems"] = problems;
    json unlocks = json::array();
    for (std::size_t i = 1; i < 10; ++i) {
      std::vector<double> hours, played;
      for (const PlayerResult& p : run.players) {
        if (std::isfinite(p.unlockHours[i])) {
          hours.push_back(p.unlockHours[i]);
          played.push_back(p.unlockPlayedHours[i]);
        }
      }
      // Taken before the padding, after which the size is always the number of players. If 4 of 10
      // players reached the level, 6 infinities are added, so the median is written as null while
      // the 10th percentile still comes from real times.
      const std::size_t reached = hours.size();
      // Players who never got there count as "later than the span" for the percentiles.
      hours.resize(run.players.size(), std::numeric_limits<double>::infinity());
      played.resize(run.players.size(), std::numeric_limits<double>::infinity());
      unlocks.push_back({{"level", i + 1},
                         {"reached", reached},
                         {"medianHours", nanToNull(quantile(hours, 0.5))},
                         {"p10Hours", nanToNull(quantile(hours, 0.1))},
                         {"p90Hours", nanToNull(quantile(hours, 0.9))},
                         {"medianPlayedHours", nanToNull(quantile(played, 0.5))},
                         {"p10PlayedHours", nanToNull(quantile(played, 0.1))},
                         {"p90PlayedHours", nanToNull(quantile(played, 0.9))}});
    }
    r["unlocks"] = unlocks;
    // Each pick returns one number per player, and the median is taken separately for each figure,
    // so the values in "final" need not belong to the same player.
    auto finalMedian = [&](auto pick) {
      std::vector<double> v;
      for (const PlayerResult& p : run.players) {
        v.push_back(pick(p));
      }
      return nanToNull(quantile(v, 0.5));
    };
    r["final"] = {
        {"coin", finalMedian([](const PlayerResult& p) { return p.final.coin; })},
        {"level", finalMedian([](const PlayerResult& p) { return double{p.final.level}; })},
        {"income", finalMedian([](const PlayerResult& p) { return p.final.income; })},
        {"gamesPlayed", finalMedian([](const PlayerResult& p) { return p.final.gamesPlayed; })},
        {"playedHours", finalMedian([](const PlayerResult& p) { return p.totals.playedSeconds / 3600; })}};
    out["runs"].push_back(r);
  }
  // The library's dump throws if a string is not valid UTF-8, so a config name or problem text in
  // another encoding yields no summary at all.
  return out.dump(2) + "\n";
}

}  // namespace balance
