// How fast the balance simulator plays: simulated player-days per second (the "player_days"
// rate), for one player on one thread and for a run of many players on every core, the shape of
// `candyworks-balance --days 30 --players 100`.
#include <benchmark/benchmark.h>

#include <thread>

#include "config.h"
#include "player.h"
#include "run.h"

namespace {

// One player, one thread: the cost of a simulated day of today's default strategy.
void BM_OnePlayer(benchmark::State& state) {
  const balance::Config config;
  const double days = static_cast<double>(state.range(0));
  std::uint64_t seed = 1;
  for (auto _ : state) {
    balance::PlayerSettings settings;
    settings.seed = seed++;
    settings.days = days;
    settings.config = &config;
    const balance::PlayerResult result = balance::simulatePlayer(settings);
    if (!result.problem.empty()) state.SkipWithError(result.problem.c_str());
    benchmark::DoNotOptimize(result.final.coin);
  }
  state.counters["player_days"] =
      benchmark::Counter(days * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OnePlayer)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run on every core: players x days, as the command line runs it.
void BM_Run(benchmark::State& state) {
  const balance::Config config;
  balance::RunSettings settings;
  settings.players = static_cast<int>(state.range(0));
  settings.days = static_cast<double>(state.range(1));
  for (auto _ : state) {
    const balance::RunResult result = balance::runPlayers(config, settings);
    benchmark::DoNotOptimize(result.players.data());
  }
  state.counters["player_days"] =
      benchmark::Counter(settings.players * settings.days * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_Run)->Args({100, 30})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
