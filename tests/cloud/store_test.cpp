// One suite over the Store interface, run against SQLite and, when CANDYWORKS_TEST_POSTGRES
// names a server (scripts/with-postgres.sh starts one), against PostgreSQL.

#include "cloud/store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "service_process.h"

namespace cloud::testing {
namespace {

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::postgresql) {
      const std::string url = testPostgres();
      if (url.empty()) {
        GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
      }
      database_ = url;
    } else {
      database_ = "sqlite:" + dir_.file("store.db");
    }
    // The PostgreSQL database outlives a test run; fresh keys keep runs and parallel tests apart.
    prefix_ = base64Url(randomBytes(9));
    store_ = open();
    ASSERT_NE(store_, nullptr);
  }

  std::unique_ptr<Store> open() {
    std::string error;
    // Several PostgreSQL writers whatever the machine, so that batches commit side by side.
    auto store = openStore(database_, StoreOptions{4, 3}, &error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }

  std::string key(const std::string& name) const { return prefix_ + name; }

  TempDir dir_;
  std::string database_;
  std::string prefix_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, AccountsAreFoundByUidAndByTokenHash) {
  // Hash bytes include NUL and 0xff: a text-typed binding would mangle them.
  Bytes hash = sha256(key("token"));
  hash[0] = 0x00;
  hash[1] = 0xff;
  const std::string uid = key("alice");
  ASSERT_TRUE(store_->insertAccount(uid, hash, 1700000000).ok());

  std::optional<Bytes> found;
  ASSERT_TRUE(store_->findAccount(uid, &found).ok());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, hash);
  std::optional<std::string> owner;
  ASSERT_TRUE(store_->findUidByTokenHash(hash, &owner).ok());
  EXPECT_EQ(owner, uid);

  ASSERT_TRUE(store_->findAccount(key("nobody"), &found).ok());
  EXPECT_FALSE(found.has_value());
  ASSERT_TRUE(store_->findUidByTokenHash(sha256(key("other")), &owner).ok());
  EXPECT_FALSE(owner.has_value());

  const StoreStatus again = store_->insertAccount(uid, sha256(key("second")), 1700000001);
  EXPECT_EQ(again.code, StoreCode::duplicate);
  ASSERT_TRUE(store_->findAccount(uid, &found).ok());
  EXPECT_EQ(*found, hash) << "a duplicate must not replace the first account's token";
}

TEST_P(StoreTest, RecordsReadMissingThenWholeValuesReplaced) {
  const std::string path = "users/" + key("bob");
  std::optional<std::string> json;
  ASSERT_TRUE(store_->readRecord(path, &json).ok());
  EXPECT_FALSE(json.has_value());

  struct Value {
    const char* what;
    std::string text;
  };
  const std::vector<Value> values = {
      {"small", R"({"coin":1.0000000000000002})"},
      {"unicode and quotes", R"({"name":"Zoë 🍬 'x' \"y\"","sql":"'); DROP TABLE records;--"})"},
      {"64 KiB", R"({"pad":")" + std::string(64 * 1024 - 10, 'z') + R"("})"},
      {"shorter again", R"({})"},
  };
  for (const Value& v : values) {
    ASSERT_TRUE(store_->writeRecord(path, v.text, 1700000000).ok()) << v.what;
    ASSERT_TRUE(store_->readRecord(path, &json).ok()) << v.what;
    ASSERT_TRUE(json.has_value()) << v.what;
    EXPECT_EQ(*json, v.text) << v.what;
  }
}

TEST_P(StoreTest, ConcurrentWritersAllLandAndEachKeepsItsLastValue) {
  constexpr int kThreads = 24;
  constexpr int kWrites = 30;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string path = "users/" + key("w" + std::to_string(t));
      for (int i = 1; i <= kWrites; ++i) {
        if (!store_->writeRecord(path, "{\"n\":" + std::to_string(i) + "}", i).ok()) {
          ++failures;
        }
        std::optional<std::string> json;
        // Read-your-writes: once a write returned, every read sees it.
        if (!store_->readRecord(path, &json).ok() || json != "{\"n\":" + std::to_string(i) + "}") {
          ++failures;
        }
      }
    });
  }
  // Racing sign-ups for one uid: exactly one wins, the rest are told it is taken.
  std::atomic<int> inserted{0};
  std::atomic<int> duplicates{0};
  std::vector<std::thread> racers;
  racers.reserve(8);
  for (int r = 0; r < 8; ++r) {
    racers.emplace_back([&, r] {
      const StoreStatus s = store_->insertAccount(key("contested"), sha256(key("t" + std::to_string(r))), 1);
      (s.ok() ? inserted : duplicates)++;
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (auto& t : racers) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(inserted.load(), 1);
  EXPECT_EQ(duplicates.load(), 7);
}

// Counts asynchronous answers down to zero, from whatever thread they arrive on.
class Countdown {
 public:
  explicit Countdown(int count) : count_(count) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) {
      zero_.notify_all();
    }
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return zero_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_;
};

TEST_P(StoreTest, AsynchronousCallsAnswerAsTheBlockingOnesDo) {
  // Keys that a careless list literal would split, unquote or take for a null.
  const std::vector<std::string> paths = {"users/" + key("plain"),
                                          "users/" + key("quote\"d"),
                                          "users/" + key("back\\slash"),
                                          "users/" + key("{brace},comma"),
                                          "users/" + key(" spaced "),
                                          "NULL",
                                          "users/" + key("")};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(store_->writeRecord(paths[i], "{\"i\":" + std::to_string(i) + "}", 1).ok()) << paths[i];
  }
  const std::string missing = "users/" + key("missing");
  const Bytes hash = sha256(key("async-token"));
  ASSERT_TRUE(store_->insertAccount(key("async"), hash, 1).ok());

  // Many at once, each path asked several times, so that reads share batches and a key appears
  // more than once in one of them.
  constexpr int kRounds = 20;
  const int reads = kRounds * static_cast<int>(paths.size() + 1);
  Countdown answered(reads + 4);
  std::mutex mutex;
  std::vector<std::string> wrong;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::lock_guard lock(mutex);
      wrong.push_back(what);
    }
    answered.arrive();
  };
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string want = "{\"i\":" + std::to_string(i) + "}";
      store_->readRecordAsync(paths[i], [&, want, path = paths[i]](const StoreStatus& s,
                                                                   const std::optional<std::string>& json) {
        expect(s.ok() && json == want, "read " + path + ": " + s.message + " " + json.value_or("nothing"));
      });
    }
    store_->readRecordAsync(missing, [&](const StoreStatus& s, const std::optional<std::string>& json) {
      expect(s.ok() && !json, "read of a missing record: " + s.message + " " + json.value_or("nothing"));
    });
  }
  store_->findAccountAsync(key("async"), [&](const StoreStatus& s, const std::optional<Bytes>& found) {
    expect(s.ok() && found == hash, "account by uid: " + s.message);
  });
  store_->findAccountAsync(key("nobody"), [&](const StoreStatus& s, const std::optional<Bytes>& found) {
    expect(s.ok() && !found, "missing account by uid: " + s.message);
  });
  store_->findUidByTokenHashAsync(hash, [&](const StoreStatus& s, const std::optional<std::string>& uid) {
    expect(s.ok() && uid == key("async"), "account by token hash: " + s.message);
  });
  // A write, then (from its completion, as a request does) the read that must see it. Its own
  // path: the reads above may run before or after it.
  const std::string written = "users/" + key("written");
  store_->writeRecordAsync(written, R"({"i":"new"})", 2, [&](const StoreStatus& s) {
    if (!s.ok()) {
      expect(false, "write: " + s.message);
      return;
    }
    store_->readRecordAsync(written, [&](const StoreStatus& r, const std::optional<std::string>& json) {
      expect(r.ok() && json == R"({"i":"new"})", "read after write: " + json.value_or("nothing"));
    });
  });
  ASSERT_TRUE(answered.wait()) << "not every asynchronous call was answered";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first: " << wrong.front();

  store_->close();
  Countdown refused(2);
  store_->readRecordAsync(paths[0], [&](const StoreStatus& s, const std::optional<std::string>&) {
    EXPECT_EQ(s.code, StoreCode::failed) << "a closed store refuses";
    refused.arrive();
  });
  store_->writeRecordAsync(written, R"({"i":"late"})", 3, [&](const StoreStatus& s) {
    EXPECT_EQ(s.code, StoreCode::failed) << "a closed store refuses a write through its callback";
    refused.arrive();
  });
  EXPECT_TRUE(refused.wait());
}

TEST_P(StoreTest, DataOutlivesClosingAndReopening) {
  const std::string path = "users/" + key("carol");
  ASSERT_TRUE(store_->insertAccount(key("carol"), sha256(key("c")), 5).ok());
  ASSERT_TRUE(store_->writeRecord(path, R"({"level":7})", 5).ok());
  // Handed in without waiting, just before closing: close applies it (as a drain at shutdown
  // must) and answers it before returning.
  const std::string queued = "users/" + key("queued");
  Countdown applied(1);
  StoreStatus queuedStatus = StoreStatus::failure("never answered");
  store_->writeRecordAsync(queued, R"({"level":1})", 5, [&](const StoreStatus& s) {
    queuedStatus = s;
    applied.arrive();
  });
  store_->close();
  ASSERT_TRUE(applied.wait());
  EXPECT_TRUE(queuedStatus.ok()) << queuedStatus.message;

  std::optional<std::string> json;
  EXPECT_EQ(store_->writeRecord(path, R"({"level":8})", 6).code, StoreCode::failed) << "closed stores refuse";
  EXPECT_EQ(store_->readRecord(path, &json).code, StoreCode::failed);

  store_ = open();
  ASSERT_NE(store_, nullptr);
  ASSERT_TRUE(store_->readRecord(path, &json).ok());
  EXPECT_EQ(json, R"({"level":7})");
  ASSERT_TRUE(store_->readRecord(queued, &json).ok());
  EXPECT_EQ(json, R"({"level":1})");
  std::optional<Bytes> hash;
  ASSERT_TRUE(store_->findAccount(key("carol"), &hash).ok());
  EXPECT_EQ(hash, sha256(key("c")));
}

TEST_P(StoreTest, WritesFarPastACheckpointAreKeptAndTheLogStartsOver) {
  // About 40 MB of records: several times what the SQLite log holds before it is checkpointed,
  // written while reads go on, so checkpoints run beside the writer and the readers.
  constexpr int kThreads = 8;
  constexpr int kWrites = 640;  // a multiple of kPaths: each path's last write is known
  constexpr int kPaths = 16;
  const std::string pad(std::size_t{8} * 1024, 'p');
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string path = "users/" + key("c" + std::to_string(t) + "-" + std::to_string(i % kPaths));
        const std::string json = "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + pad + "\"}";
        std::optional<std::string> read;
        if (!store_->writeRecord(path, json, i).ok() || !store_->readRecord(path, &read).ok() ||
            read != json) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  if (GetParam() == Backend::sqlite) {
    // Without checkpoints that let the log start over it would hold every one of those writes.
    const auto log = std::filesystem::file_size(dir_.file("store.db") + "-wal");
    EXPECT_LT(log, std::uintmax_t{32} << 20) << "the log grew to " << log << " bytes";
  }
  store_->close();
  store_ = open();
  ASSERT_NE(store_, nullptr);
  for (int t = 0; t < kThreads; ++t) {
    for (int p = 0; p < kPaths; ++p) {
      const int last = kWrites - kPaths + p;
      std::optional<std::string> read;
      ASSERT_TRUE(
          store_->readRecord("users/" + key("c" + std::to_string(t) + "-" + std::to_string(p)), &read).ok());
      EXPECT_TRUE(read == "{\"i\":" + std::to_string(last) + ",\"pad\":\"" + pad + "\"}")
          << "thread " << t << ", path " << p << ": " << read.value_or("nothing").substr(0, 12);
    }
  }
}

// The PostgreSQL database keeps the versions of earlier runs: everything here is relative to
// what this test published.
TEST_P(StoreTest, TuningsArePublishedListedAndOneIsActive) {
  std::vector<TuningVersion> before;
  ASSERT_TRUE(store_->listTunings(&before).ok());
  const std::string first = R"({"candyPrice":2,"note":")" + key("a") + R"("})";
  const std::string second = R"({"candyPrice":3,"note":")" + key("b") + R"("})";
  std::int64_t v1 = 0, v2 = 0;
  ASSERT_TRUE(store_->publishTuning(first, 1700000001, &v1).ok());
  ASSERT_TRUE(store_->publishTuning(second, 1700000002, &v2).ok());
  EXPECT_EQ(v2, v1 + 1);

  std::optional<TuningVersion> active;
  ASSERT_TRUE(store_->activeTuning(&active).ok());
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->version, v2);
  EXPECT_EQ(active->json, second);
  EXPECT_EQ(active->published, 1700000002);

  std::vector<TuningVersion> all;
  ASSERT_TRUE(store_->listTunings(&all).ok());
  ASSERT_EQ(all.size(), before.size() + 2);
  EXPECT_EQ(all[0].version, v2);
  EXPECT_EQ(all[1].version, v1);
  EXPECT_EQ(all[1].json, first);
  int activeCount = 0;
  for (const TuningVersion& t : all) {
    activeCount += t.active ? 1 : 0;
  }
  EXPECT_EQ(activeCount, 1);

  bool found = false;
  ASSERT_TRUE(store_->activateTuning(v1, &found).ok());
  EXPECT_TRUE(found);
  ASSERT_TRUE(store_->activeTuning(&active).ok());
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->version, v1);
  ASSERT_TRUE(store_->activateTuning(v2 + 1000, &found).ok());
  EXPECT_FALSE(found);
  ASSERT_TRUE(store_->activeTuning(&active).ok());
  EXPECT_EQ(active->version, v1) << "an unknown version changes nothing";

  // Another opening of the same database sees it, and none active is a state of its own.
  store_->close();
  store_ = open();
  ASSERT_TRUE(store_->activeTuning(&active).ok());
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->version, v1);
  ASSERT_TRUE(store_->activateTuning(0, &found).ok());
  EXPECT_TRUE(found);
  ASSERT_TRUE(store_->activeTuning(&active).ok());
  EXPECT_FALSE(active.has_value());
}

// Readers on every connection keep reading one record while it is rewritten: a read begun
// after a write was acknowledged returns that write or a later one, and no reader ever sees the
// record go back to an older value than a read of its own that ended before.
TEST_P(StoreTest, ReadsNeverLagBehindAnAcknowledgedWriteOrAnEarlierRead) {
  constexpr int kReaders = 6;  // more than the store's connections, so reads share them
  constexpr int kWrites = 300;
  const std::string path = "users/" + key("lag");
  ASSERT_TRUE(store_->writeRecord(path, "0", 0).ok());
  std::atomic<int> acknowledged{0};
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      int last = 0;
      while (!stop.load()) {
        const int floor = std::max(last, acknowledged.load());
        std::optional<std::string> json;
        if (!store_->readRecord(path, &json).ok() || !json || std::stoi(*json) < floor) {
          ++failures;
          return;
        }
        last = std::stoi(*json);
      }
    });
  }
  for (int i = 1; i <= kWrites && failures.load() == 0; ++i) {
    ASSERT_TRUE(store_->writeRecord(path, std::to_string(i), i).ok());
    acknowledged.store(i);
    std::optional<std::string> json;
    ASSERT_TRUE(store_->readRecord(path, &json).ok());
    EXPECT_EQ(json, std::to_string(i));
  }
  stop.store(true);
  for (auto& t : readers) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST_P(StoreTest, SnapshotsAreKeptListedScannedAndPruned) {
  const std::string a = key("users/a");
  const std::string b = key("users/b");
  std::optional<std::int64_t> newest = 5;
  ASSERT_TRUE(store_->newestSnapshotTime(a, &newest).ok());
  EXPECT_FALSE(newest.has_value()) << "no snapshot yet";

  ASSERT_TRUE(store_
                  ->addSnapshots(
                      {{a, 1000, R"({"level":1})"}, {b, 1500, R"({"level":2})"}, {a, 4600, R"({"level":2})"}})
                  .ok());
  // The same path and second again replaces the kept one (a restore and a save in one second).
  ASSERT_TRUE(store_->addSnapshots({{a, 4600, R"({"level":3})"}}).ok());
  ASSERT_TRUE(store_->newestSnapshotTime(a, &newest).ok());
  EXPECT_EQ(newest, 4600);

  std::vector<RecordSnapshot> list;
  ASSERT_TRUE(store_->listSnapshots(a, true, &list).ok());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].taken, 1000);
  EXPECT_EQ(list[0].json, R"({"level":1})");
  EXPECT_EQ(list[1].json, R"({"level":3})");
  ASSERT_TRUE(store_->listSnapshots(a, false, &list).ok());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1].json.empty());

  std::vector<std::string> scanned;
  ASSERT_TRUE(store_
                  ->scanSnapshots(1200,
                                  [&](RecordSnapshot&& s) {
                                    if (s.path.rfind(prefix_, 0) == 0) {
                                      scanned.push_back(s.path + "@" + std::to_string(s.taken));
                                    }
                                  })
                  .ok());
  EXPECT_EQ(scanned, (std::vector<std::string>{a + "@4600", b + "@1500"}));

  std::int64_t removed = 0;
  ASSERT_TRUE(store_->pruneSnapshots(1600, &removed).ok());
  EXPECT_GE(removed, 2);
  ASSERT_TRUE(store_->listSnapshots(b, true, &list).ok());
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(store_->listSnapshots(a, true, &list).ok());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].taken, 4600);
}

TEST_P(StoreTest, RecordsAreScannedByAPlainPrefix) {
  // '%' and '_' in the prefix are characters, not a pattern.
  ASSERT_TRUE(store_->writeRecord(key("u%_/1"), R"({"n":1})", 10).ok());
  ASSERT_TRUE(store_->writeRecord(key("u%_/2"), R"({"n":2})", 20).ok());
  ASSERT_TRUE(store_->writeRecord(key("uxx/3"), R"({"n":3})", 30).ok());
  std::vector<RecordSnapshot> seen;
  ASSERT_TRUE(
      store_->scanRecords(key("u%_/"), [&](RecordSnapshot&& s) { seen.push_back(std::move(s)); }).ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, key("u%_/1"));
  EXPECT_EQ(seen[0].taken, 10);
  EXPECT_EQ(seen[1].json, R"({"n":2})");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::sqlite ? std::string("SQLite")
                                                                : std::string("PostgreSQL");
                         });

TEST(OpenStore, RefusesWhatItCannotUseWithAReason) {
  TempDir dir;
  {
    // A file written by a newer service: opening it could corrupt what that version relies on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("newer.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  struct Case {
    std::string database;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"mysql://127.0.0.1/candy", "unknown database"},
      {"sqlite:", "names no file"},
      {"sqlite:" + dir.file("missing/folder/x.db"), "cannot open"},
      {"sqlite:" + dir.file("newer.db"), "newer"},
      // Nothing listens on port 1; the reason must not repeat the password.
      {"postgresql://app:hunter2@127.0.0.1:1/candy?connect_timeout=2", "cannot connect"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(openStore(c.database, {}, &error), nullptr) << c.database;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.database << ": " << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  }
}

// Once the service stops reading, its connections let go of the log: a checkpoint that must
// copy all of it and start it over (an operator's, before a backup) goes through without waiting
// for another read or write.
TEST(SqliteFile, IdleReadersLetAFullCheckpointThrough) {
  TempDir dir;
  const std::string file = dir.file("idle.db");
  std::string error;
  auto store = openStore("sqlite:" + file, StoreOptions{4, 1}, &error);
  ASSERT_NE(store, nullptr) << error;
  ASSERT_TRUE(store->writeRecord("users/a", "{}", 1).ok());
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::optional<std::string> json;
        EXPECT_TRUE(store->readRecord("users/a", &json).ok());
      }
    });
  }
  for (auto& t : readers) {
    t.join();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  int busy = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (busy != 0 && std::chrono::steady_clock::now() < deadline) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    busy = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (busy != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  sqlite3_close(db);
  EXPECT_EQ(busy, 0) << "a reader still holds the log";
  EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
  std::optional<std::string> json;
  ASSERT_TRUE(store->readRecord("users/a", &json).ok());
  EXPECT_EQ(json, "{}");
}

// A file written before accounts were kept in uid order: the service upgrades it in place on
// opening, and every account and record reads back as it was, byte for byte.
TEST(SqliteFile, FromTheFirstSchemaIsUpgradedWithEverythingKept) {
  TempDir dir;
  const std::string file = dir.file("first.db");
  const Bytes oddHash = [] {
    Bytes h(32, 0x00);
    h[31] = 0xff;
    return h;
  }();
  struct Row {
    std::string uid;
    Bytes hash;
    std::string path;
    std::string json;
  };
  const std::vector<Row> rows = {
      {"zed", sha256("z"), "users/zed/save", R"({"level":3})"},
      {"amy", oddHash, "users/amy/save",
       "{\"pad\":\"" + std::string(20000, 'q') + "\"}"},  // spills past a page
      {"kim", sha256("k"), "users/kim/save", R"({"coins":12})"},
  };
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* firstSchema = R"sql(
      PRAGMA journal_mode=WAL;
      CREATE TABLE accounts(uid TEXT PRIMARY KEY, token_hash BLOB NOT NULL, created INTEGER NOT NULL);
      CREATE UNIQUE INDEX accounts_by_token_hash ON accounts(token_hash);
      CREATE TABLE records(path TEXT PRIMARY KEY, json TEXT NOT NULL, updated INTEGER NOT NULL);
      PRAGMA user_version=1;)sql";
    ASSERT_EQ(sqlite3_exec(db, firstSchema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_stmt* account = nullptr;
    sqlite3_stmt* record = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO accounts VALUES(?1, ?2, 7)", -1, &account, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO records VALUES(?1, ?2, 8)", -1, &record, nullptr),
              SQLITE_OK);
    for (const Row& row : rows) {
      sqlite3_bind_text(account, 1, row.uid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(account, 2, row.hash.data(), static_cast<int>(row.hash.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(account), SQLITE_DONE);
      sqlite3_reset(account);
      sqlite3_bind_text(record, 1, row.path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(record, 2, row.json.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(record), SQLITE_DONE);
      sqlite3_reset(record);
    }
    sqlite3_finalize(account);
    sqlite3_finalize(record);
    sqlite3_close(db);
  }

  const auto expectEveryRow = [&](Store& store) {
    for (const Row& row : rows) {
      std::optional<Bytes> hash;
      std::optional<std::string> uid;
      std::optional<std::string> json;
      ASSERT_TRUE(store.findAccount(row.uid, &hash).ok());
      ASSERT_TRUE(store.findUidByTokenHash(row.hash, &uid).ok());
      ASSERT_TRUE(store.readRecord(row.path, &json).ok());
      EXPECT_EQ(hash, row.hash) << row.uid;
      EXPECT_EQ(uid, row.uid);
      EXPECT_EQ(json, row.json) << row.path;
    }
  };
  std::string error;
  for (int opening = 0; opening < 2; ++opening) {  // the upgrade, then a plain reopening
    auto store = openStore("sqlite:" + file, {}, &error);
    ASSERT_NE(store, nullptr) << error;
    expectEveryRow(*store);
    // Keys stay unique after the upgrade; new rows land beside the old ones.
    EXPECT_EQ(store->insertAccount("amy", sha256("other"), 9).code, StoreCode::duplicate);
    EXPECT_EQ(store->insertAccount("new" + std::to_string(opening), rows[0].hash, 9).code,
              StoreCode::duplicate);
    EXPECT_TRUE(store->writeRecord("users/new/save", "{}", 9).ok());
    store->close();
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const auto single = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(stmt, 0);
      text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    }
    sqlite3_finalize(stmt);
    return text;
  };
  EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single("PRAGMA user_version"), "2");
  EXPECT_EQ(single("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%WITHOUT ROWID'"), "1");
  EXPECT_EQ(single("SELECT count(*) FROM sqlite_schema WHERE name LIKE '%upgraded'"), "0");
  sqlite3_close(db);
}

TEST(DescribeDatabase, DropsThePassword) {
  EXPECT_EQ(describeDatabase("postgresql://app:hunter2@db.internal:5433/candy?sslmode=require"),
            "postgresql://app@db.internal:5433/candy");
  EXPECT_EQ(describeDatabase("sqlite:/var/lib/candy.db"), "sqlite:/var/lib/candy.db");
  // Several hosts keep their own ports; a keyword string reads as the URL it amounts to.
  EXPECT_EQ(
      describeDatabase("postgresql://app:hunter2@db1:5432,db2:5433/candy?target_session_attrs=read-write"),
      "postgresql://app@db1:5432,db2:5433/candy");
  EXPECT_EQ(describeDatabase("host=db1,db2 port=5432 dbname=candy user=app password=hunter2"),
            "postgresql://app@db1:5432,db2:5432/candy");
}

// The other ways libpq names a server: a keyword string, and a URL of several hosts of which
// the first is down (a cluster whose primary moved), with a read-write session asked for.
TEST(OpenStore, TakesKeywordStringsAndUrlsOfSeveralHosts) {
  const std::string url = testPostgres();
  if (url.empty()) {
    GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
  }
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &parseError);
  ASSERT_NE(options, nullptr) << parseError;
  std::map<std::string, std::string> parts;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr) {
      parts[o->keyword] = o->val;
    }
  }
  PQconninfoFree(options);
  const std::string keywords = "host=" + parts["host"] + " port=" + parts["port"] +
                               " dbname=" + parts["dbname"] + " user=" + parts["user"] +
                               " password=" + parts["password"];
  // Nothing listens on port 1 of loopback: the connection moves on to the next host.
  const std::string severalHosts = "postgresql://" + parts["user"] + ":" + parts["password"] +
                                   "@127.0.0.1:1," + parts["host"] + ":" + parts["port"] + "/" +
                                   parts["dbname"] + "?target_session_attrs=read-write";
  for (const std::string& database : {keywords, severalHosts}) {
    std::string error;
    auto store = openStore(database, StoreOptions{2, 2}, &error);
    ASSERT_NE(store, nullptr) << error;
    const std::string path = "users/" + base64Url(randomBytes(9));
    ASSERT_TRUE(store->writeRecord(path, R"({"coin":7})", 1700000000).ok());
    std::optional<std::string> json;
    ASSERT_TRUE(store->readRecord(path, &json).ok());
    EXPECT_EQ(json, R"({"coin":7})");
    EXPECT_TRUE(store->checkWritable().ok());
  }
}

// An event loop attached to the PostgreSQL store, and a round of reads handed in on it as the
// HTTP server's handlers hand them in.
class AttachedLoop {
 public:
  explicit AttachedLoop(Store& store) : work_(io_.get_executor()), thread_([this] { io_.run(); }) {
    boost::asio::post(io_, [this, &store] { resident_ = store.attachLoop(io_); });
  }
  ~AttachedLoop() {
    boost::asio::post(io_, [this] { resident_.reset(); });
    work_.reset();
    thread_.join();
  }

  struct Round {
    int wrong = 0;    // answers that were not what is stored
    int offLoop = 0;  // answers that came from another thread than the loop's
    std::string first;
  };

  // Every read of `expected` (path -> stored text, "" for none) `times` times, the account
  // lookups with them, all handed in on the loop; what came back.
  Round read(Store& store, const std::map<std::string, std::string>& expected, const std::string& uid,
             const Bytes& hash, int times) {
    Round round;
    std::mutex mutex;
    Countdown answered(times * (static_cast<int>(expected.size()) + 2));
    const auto note = [&](bool right, const std::string& what) {
      {
        std::lock_guard lock(mutex);
        if (!right) {
          ++round.wrong;
          if (round.first.empty()) {
            round.first = what;
          }
        }
        if (std::this_thread::get_id() != thread_.get_id()) {
          ++round.offLoop;
        }
      }
      answered.arrive();
    };
    // The loop may still be handing reads in when the last answer comes from another thread.
    Countdown handedIn(1);
    boost::asio::post(io_, [&] {
      for (int i = 0; i < times; ++i) {
        for (const auto& [path, json] : expected) {
          store.readRecordAsync(path, [&, path = path, json = json](const StoreStatus& s,
                                                                    const std::optional<std::string>& got) {
            note(s.ok() && got.value_or("") == json, path + ": " + s.message + " " + got.value_or("nothing"));
          });
        }
        store.findAccountAsync(uid, [&](const StoreStatus& s, const std::optional<Bytes>& got) {
          note(s.ok() && got == hash, "account by uid: " + s.message);
        });
        store.findUidByTokenHashAsync(hash, [&](const StoreStatus& s, const std::optional<std::string>& got) {
          note(s.ok() && got == uid, "account by token hash: " + s.message);
        });
      }
      handedIn.arrive();
    });
    EXPECT_TRUE(handedIn.wait());
    EXPECT_TRUE(answered.wait()) << "not every read on the loop was answered";
    return round;
  }

 private:
  boost::asio::io_context io_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::shared_ptr<void> resident_;
};

// Reads made on an attached loop are answered there, by the loop's own connection, once it has
// one (the shared lanes answer meanwhile). When the server cuts every connection of the store,
// the reads in flight and the next ones are still answered right (tried again on the lanes), and
// the loop connects anew and answers on its own again.
TEST(PostgresLoopReads, AreAnsweredOnTheLoopAndSurviveTheServerCuttingThem) {
  std::string url = testPostgres();
  if (url.empty()) {
    GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
  }
  // A name of its own for this store's connections, so that only they are cut.
  const std::string prefix = base64Url(randomBytes(9));
  const std::string name = "loop-test-" + prefix;
  url += (url.find('?') == std::string::npos ? "?" : "&") + std::string("application_name=") + name;
  std::string error;
  auto store = openStore(url, StoreOptions{2, 1}, &error);
  ASSERT_NE(store, nullptr) << error;
  const std::map<std::string, std::string> expected = {{"users/" + prefix + "plain", R"({"a":1})"},
                                                       {"users/" + prefix + "quote\"d", R"({"b":"x"})"},
                                                       {"users/" + prefix + "missing", ""}};
  for (const auto& [path, json] : expected) {
    if (!json.empty()) {
      ASSERT_TRUE(store->writeRecord(path, json, 1).ok());
    }
  }
  const std::string uid = prefix + "uid";
  const Bytes hash = sha256(prefix + "token");
  ASSERT_TRUE(store->insertAccount(uid, hash, 1).ok());

  AttachedLoop loop(*store);
  // Until the loop's connection is there (it is opened beside the loop), or never.
  const auto answeredOnTheLoop = [&] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const AttachedLoop::Round round = loop.read(*store, expected, uid, hash, 5);
      EXPECT_EQ(round.wrong, 0) << round.first;
      if (round.offLoop == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(answeredOnTheLoop()) << "reads on an attached loop never came back on the loop";

  PGconn* admin = PQconnectdb(testPostgres().c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  const char* values[1] = {name.c_str()};
  PGresult* cut = PQexecParams(
      admin,
      "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE application_name = $1", 1,
      nullptr, values, nullptr, nullptr, 0);
  ASSERT_EQ(PQresultStatus(cut), PGRES_TUPLES_OK) << PQerrorMessage(admin);
  EXPECT_GE(std::atoi(PQgetvalue(cut, 0, 0)), 2) << "the loop's connection and the lanes' were cut";
  PQclear(cut);
  PQfinish(admin);

  const AttachedLoop::Round after = loop.read(*store, expected, uid, hash, 5);
  EXPECT_EQ(after.wrong, 0) << "right after the cut: " << after.first;
  EXPECT_TRUE(answeredOnTheLoop()) << "the loop did not connect again";
}

}  // namespace
}  // namespace cloud::testing
