/*
 * Simulates the requested players on the calling thread plus helper threads, all running the same
 * loop. Each pass draws the next player index from one atomic counter, and that index fixes both
 * the seed and the result slot, so the results need no lock.
 */
#include "run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace balance {

RunResult runPlayers(const Config& config, const RunSettings& settings,
                     const std::function<void(int done)>& progress) {
  RunResult result;
  result.config = &config;
  // Sized before any thread starts, so workers write to separate elements and nothing reallocates
  // under them; a negative count gives an empty run.
  result.players.resize(static_cast<std::size_t>(std::max(settings.players, 0)));
  const auto started = std::chrono::steady_clock::now();

  std::atomic<int> next{0};
  std::atomic<int> done{0};
  auto work = [&] {
    for (int p = next.fetch_add(1); p < settings.players; p = next.fetch_add(1)) {
      PlayerSettings player;
      player.seed = settings.firstSeed + static_cast<std::uint64_t>(p);
      player.days = settings.days;
      player.frameSeconds = settings.frameSeconds;
      player.frameRate = settings.frameRate;
      player.config = &config;
      player.candyGames = settings.candyGames;
      player.table = settings.table;
      result.players[static_cast<std::size_t>(p)] = simulatePlayer(player);
      const int finished = done.fetch_add(1) + 1;
      if (progress) {
        progress(finished);
      }
    }
  };
  int threads =
      settings.threads > 0 ? settings.threads : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0, which becomes 1 here; 8 threads for 3 players become 3.
  threads = std::clamp(threads, 1, std::max(settings.players, 1));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    pool.emplace_back(work);
  }
  work();
  for (std::thread& t : pool) {
    t.join();
  }

  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace balance
