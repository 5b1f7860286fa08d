// Cost of one durable local-store write (a statistic after every sale) and of a read, on the
// file system the benchmark runs on: the write is dominated by the sync to disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/sqlite_key_value_store.h"

namespace {

class ScratchStore {
 public:
  ScratchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "candyworks-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    store_ = platform::SqliteKeyValueStore::openInDataDir(dir_, {}, nullptr);
  }
  ~ScratchStore() {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  platform::SqliteKeyValueStore& store() { return *store_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<platform::SqliteKeyValueStore> store_;
};

void BM_SqliteWriteStatistic(benchmark::State& state) {
  ScratchStore scratch;
  double sold = 0;
  for (auto _ : state) {
    sold += 1234.5;
    scratch.store().setString("candiesSold", std::to_string(sold));
  }
}
BENCHMARK(BM_SqliteWriteStatistic)->UseRealTime();

void BM_SqliteRead(benchmark::State& state) {
  ScratchStore scratch;
  scratch.store().setString("highScore", "1.5e+20");
  for (auto _ : state) benchmark::DoNotOptimize(scratch.store().getString("highScore", "0"));
}
BENCHMARK(BM_SqliteRead);

}  // namespace
