#pragma once
// One simulated player: the real game scene, its controller and the engine's frame loop over an
// in-memory local store, an in-memory cloud, a simulated wall clock and a simulated ad network,
// played by a Strategy for a span of days. Nothing is drawn.
//
// The player acts only through the controller's public operations by name, as the automation
// driver's "call" does, and lets time pass only through engine frames, so every coin is paid by
// the game's own code. Frames run only while the player is in a session, at a coarse step; the
// time away between sessions passes on the wall clock alone and is paid by the game's own
// catch-up when the next session starts the scene. A run is deterministic from its seed.
//
// Threads: a player uses its thread only (plus the cloud client's own threads); many players run
// side by side on different threads.

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "candy_games.h"
#include "strategy.h"

namespace balance {

struct Config;

enum class CandyGameMode {
  Sampled,  // drawn from a CandyGameTable
  Bot,      // played by the physics bot at the fixed physics step (slow)
};

struct PlayerSettings {
  static constexpr std::int64_t kStartClock = 1'767'225'600;  // 2026-01-01 00:00 UTC, a Thursday

  std::uint64_t seed = 1;
  double days = 30;
  // Frames while in a session: at most frameSeconds long, each cut short where one of the game's
  // countdowns runs out, on the frame a game at frameRate frames a second would run it out on. A
  // countdown acts in the first frame that takes it below zero and drops what is left of that
  // frame, so the step changes when things happen; cut this way, every countdown acts on the
  // frame it would at frameRate, and the long frames cost nothing in fidelity. frameRate 0: every
  // frame is frameSeconds long, as a game running at that step would see it.
  float frameSeconds = 1.0f;
  int frameRate = 60;
  std::int64_t startClock = kStartClock;
  const Config* config = nullptr;  // strategy and tuning; null: today's defaults
  CandyGameMode candyGames = CandyGameMode::Sampled;
  const CandyGameTable* table = nullptr;  // Sampled; null: the built-in table
  // When set, the automation driver's commands that replay this run are written here, one a line.
  std::ostream* script = nullptr;
  // Calibration: stop once the bot has played this many games (0: no limit).
  int stopAfterBotGames = 0;
};

// Running totals over the whole run. Coins by where they came from, candy by where it came from.
struct Totals {
  double passiveCoins = 0;  // the income payments while playing
  double offlineCoins = 0;  // the catch-up at start-up for the time away
  double saleCoins = 0;     // vehicles' trips
  double boosterCoins = 0;  // booster sales
  double adCoins = 0;       // ten times the offline income
  double gameCandy = 0;     // candy games
  double chestCandy = 0;    // chests opened
  double adCandy = 0;       // ten times the chest's candy
  double adGems = 0;        // free-gem videos
  int candyGames = 0;
  int chests = 0;
  int freeGemAds = 0;
  int chestAds = 0;
  int offlineAds = 0;
  int interstitials = 0;
  double playedSeconds = 0;  // time in sessions
  // Time in sessions on the economy screen with no energy for the candy game the player would
  // start (a player who plays candy games only).
  double energyWaitSeconds = 0;
};

// What the game holds, read from the controller.
struct GameState {
  double coin = 0, candy = 0, gem = 0, income = 0;
  float level = 0, energy = 0;
  std::array<float, 10> upgrades{};
  double candiesSold = 0, coinsSpent = 0, gemsSpent = 0, gamesPlayed = 0, highScore = 0;
};

struct SessionRow {
  int day = 0;
  int session = 0;
  double hours = 0;  // since the first session started, at this session's end
  GameState state;
  Totals totals;
};

struct PlayerResult {
  std::uint64_t seed = 0;
  std::vector<SessionRow> sessions;
  // Hours since the first session until level index i was unlocked (level 0 at 0); NaN when
  // never within the span. Played hours: the same counted in session time only.
  std::array<double, 10> unlockHours{};
  std::array<double, 10> unlockPlayedHours{};
  GameState final;
  Totals totals;
  std::vector<CandyGameSample> botGames;  // every game the bot played (Bot mode)
  std::string problem;                    // why the run stopped early; empty when it did not
};

// Runs one player; never throws for a game-side problem (it is reported in `problem`).
PlayerResult simulatePlayer(const PlayerSettings& settings);

}  // namespace balance
