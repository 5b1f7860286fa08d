// Cost of the label texts: every resource and timer label is rewritten with these, several of
// them every frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "game/ui/number_format.h"

namespace {

// One value in every band and the plain and "MAX" ranges, with fractions that need rounding.
std::vector<double> spreadOfMagnitudes() {
  std::vector<double> values;
  for (int exponent = 0; exponent <= 72; ++exponent) values.push_back(1.2345678 * std::pow(10.0, exponent));
  return values;
}

void BM_AbbrFormSpread(benchmark::State& state) {
  const std::vector<double> values = spreadOfMagnitudes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::convertToAbbrForm(values[i]));
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_AbbrFormSpread);

void BM_AbbrFormAt(benchmark::State& state) {
  const double value = 1.2345678 * std::pow(10.0, static_cast<double>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(game::convertToAbbrForm(value));
}
BENCHMARK(BM_AbbrFormAt)->Arg(2)->Arg(4)->Arg(35)->Arg(68)->Arg(70);

void BM_MinuteForm(benchmark::State& state) {
  float timer = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::convertToMinuteForm(timer));
    timer = timer > 3600.0f ? 0.0f : timer + 0.37f;
  }
}
BENCHMARK(BM_MinuteForm);

void BM_DecimalTextRoundTrip(benchmark::State& state) {
  double value = 123456.789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::parseDecimalText(game::defaultDecimalText(value)));
    value *= 1.0001;
  }
}
BENCHMARK(BM_DecimalTextRoundTrip);

}  // namespace
