// When the records' history takes a snapshot, over a real SQLite store and a clock the test moves.

#include "cloud/record_history.h"

#include <gtest/gtest.h>

#include <atomic>

#include "service_process.h"

namespace cloud::testing {
namespace {

class RecordHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = openStore("sqlite:" + dir_.file("history.db"), StoreOptions{1, 1}, &error);
    ASSERT_NE(store_, nullptr) << error;
  }

  std::unique_ptr<RecordHistory> history(std::int64_t keepSeconds = 30 * 86400) {
    RecordHistory::Options o;
    o.keepSeconds = keepSeconds;
    o.clock = [this] { return clock_.load(); };
    return std::make_unique<RecordHistory>(*store_, o);
  }

  std::vector<std::pair<std::int64_t, std::string>> kept(const std::string& path) {
    std::vector<RecordSnapshot> list;
    EXPECT_TRUE(store_->listSnapshots(path, true, &list).ok());
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const RecordSnapshot& s : list) {
      out.emplace_back(s.taken, s.json);
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<Store> store_;
  std::atomic<std::int64_t> clock_{1'800'000'000};
};

using Kept = std::vector<std::pair<std::int64_t, std::string>>;

TEST_F(RecordHistoryTest, AtMostOneSnapshotAnHourEachACopyOfAWrittenValue) {
  auto h = history();
  const std::int64_t t = 1'800'000'000;
  h->noteWrite("users/a", "{\"v\":1}", t);
  h->flush();
  h->noteWrite("users/a", "{\"v\":2}", t + 10);    // within the hour: none
  h->noteWrite("users/b", "{\"b\":1}", t + 10);    // another player: their first
  h->noteWrite("users/a", "{\"v\":3}", t + 3599);  // still within
  h->flush();
  h->noteWrite("users/a", "{\"v\":4}", t + 3600);  // an hour on: kept
  h->flush();
  EXPECT_EQ(kept("users/a"), (Kept{{t, "{\"v\":1}"}, {t + 3600, "{\"v\":4}"}}));
  EXPECT_EQ(kept("users/b"), (Kept{{t + 10, "{\"b\":1}"}}));

  // After a restart the newest snapshot's time is read back from the store, not forgotten.
  h->stop();
  h = history();
  h->noteWrite("users/a", "{\"v\":5}", t + 3700);
  h->flush();
  EXPECT_EQ(kept("users/a").size(), 2u) << "an hour had not passed since the last one";
  h->noteWrite("users/a", "{\"v\":6}", t + 7200);
  h->stop();  // stop stores what is queued
  EXPECT_EQ(kept("users/a").back(), (std::pair<std::int64_t, std::string>{t + 7200, "{\"v\":6}"}));
}

TEST_F(RecordHistoryTest, SnapshotsOlderThanTheKeptDaysArePrunedAtStart) {
  ASSERT_TRUE(
      store_->addSnapshots({{"users/a", clock_ - 3 * 86400, "{}"}, {"users/a", clock_ - 86400, "{}"}}).ok());
  auto h = history(2 * 86400);
  h->noteWrite("users/a", "{\"x\":1}", clock_);
  h->flush();
  const Kept k = kept("users/a");
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].first, clock_ - 86400);
  EXPECT_EQ(k[1].first, clock_.load());
}

}  // namespace
}  // namespace cloud::testing
