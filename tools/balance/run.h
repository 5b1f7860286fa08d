#pragma once
// A balance run: many seeded players of one configuration, on a pool of threads. Each player is
// deterministic from its seed, and results are kept in seed order, so the thread count never
// changes what a run writes.

#include <cstdint>
#include <functional>
#include <vector>

#include "config.h"
#include "player.h"

namespace balance {

struct RunSettings {
  int players = 100;
  double days = 30;
  std::uint64_t firstSeed = 1;  // player p has seed firstSeed + p
  int threads = 0;              // 0: one a core
  float frameSeconds = 1.0f;    // see PlayerSettings
  int frameRate = 60;
  CandyGameMode candyGames = CandyGameMode::Sampled;
  const CandyGameTable* table = nullptr;
};

struct RunResult {
  const Config* config = nullptr;
  std::vector<PlayerResult> players;  // in seed order
  double wallSeconds = 0;
};

// `progress` (optional) is called after each player, from the worker threads, with the count done.
RunResult runPlayers(const Config& config, const RunSettings& settings,
                     const std::function<void(int done)>& progress = nullptr);

}  // namespace balance
