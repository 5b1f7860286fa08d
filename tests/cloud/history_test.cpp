// The records' history through the real service and the operator's command beside it: saves
// leave at most one snapshot per interval, `history restore UID --at TIME` puts a record back
// to one (itself kept), and refuses what it cannot do with a reason; `report` puts the kept
// records in the simulator's measures per variant.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cloud/store.h"
#include "game/tuning_json.h"
#include "service_process.h"

namespace cloud::testing {
namespace {

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

class HistoryService : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start() {
    std::string error;
    service_.reset();
    service_ = ServiceProcess::start(
        {"--listen", "127.0.0.1:0", "--access-log", "off", "--db", database(), "--history-every", "4"}, {},
        dir_.file("stderr.txt"), &error);
    ASSERT_NE(service_, nullptr) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    client_->set_read_timeout(10, 0);
  }

  std::string database() const { return "sqlite:" + dir_.file("cloud.db"); }

  CommandResult cloud(const std::string& args) const {
    const std::string command =
        "'" + std::string(cloudBinary()) + "' " + args + " --db '" + database() + "' 2>&1";
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      result.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  void signUp() {
    auto res = client_->Post("/v1/accounts/anonymous");
    ASSERT_TRUE(res && res->status == 201);
    const auto body = nlohmann::json::parse(res->body);
    uid_ = body.at("uid").get<std::string>();
    token_ = body.at("token").get<std::string>();
  }

  void save(int level) {
    const std::string body = R"({"coin":5,"level":)" + std::to_string(level) + "}";
    auto res = client_->Put(("/v1/data/users/" + uid_).c_str(), {{"Authorization", "Bearer " + token_}}, body,
                            "application/json");
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  }

  std::string record() {
    auto res = client_->Get(("/v1/data/users/" + uid_).c_str(), {{"Authorization", "Bearer " + token_}});
    return res ? res->body : "";
  }

  // `history list` lines, once `count` snapshots are kept (they follow the write).
  std::vector<std::string> snapshots(std::size_t count) {
    std::vector<std::string> lines;
    for (int tries = 0; tries < 100; ++tries) {
      const CommandResult listed = cloud("history list " + uid_);
      EXPECT_EQ(listed.exitCode, 0) << listed.output;
      lines.clear();
      std::size_t from = 0;
      while (from < listed.output.size()) {
        const std::size_t end = listed.output.find('\n', from);
        lines.push_back(listed.output.substr(from, end - from));
        from = end == std::string::npos ? listed.output.size() : end + 1;
      }
      if (lines.size() >= count && lines[0].rfind("no snapshot", 0) != 0) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
  }

  static std::int64_t unixOf(const std::string& line) {  // "TIME  SECONDS  ..."
    return std::stoll(line.substr(line.find("  ") + 2));
  }

  TempDir dir_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<httplib::Client> client_;
  std::string uid_, token_;
};

TEST_F(HistoryService, SavesAreKeptAtMostOncePerIntervalAndARestorePutsOneBackAndIsKept) {
  signUp();
  save(1);
  std::vector<std::string> kept = snapshots(1);
  ASSERT_EQ(kept.size(), 1u) << kept[0];
  EXPECT_NE(kept[0].find("level 1,"), std::string::npos) << kept[0];
  save(2);  // within the interval (4 s, a margin for a loaded machine): no snapshot
  std::this_thread::sleep_for(std::chrono::milliseconds(4100));
  save(3);
  kept = snapshots(2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NE(kept[1].find("level 3,"), std::string::npos) << kept[1];
  const std::int64_t first = unixOf(kept[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  // Back to the first, by Unix seconds, beside the running service: it serves the restored
  // record at once, and the restore is a snapshot of its own.
  const CommandResult restored = cloud("history restore " + uid_ + " --at " + std::to_string(first + 1));
  ASSERT_EQ(restored.exitCode, 0) << restored.output;
  EXPECT_NE(restored.output.find("restored " + uid_), std::string::npos) << restored.output;
  EXPECT_EQ(record(), R"({"coin":5,"level":1})");
  kept = snapshots(3);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_NE(kept[2].find("level 1,"), std::string::npos) << kept[2];

  // The same moment as an ISO-8601 UTC time.
  char iso[32];
  const std::time_t t = static_cast<std::time_t>(unixOf(kept[1]));
  std::tm parts{};
  gmtime_r(&t, &parts);
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &parts);
  ASSERT_EQ(cloud("history restore " + uid_ + " --at " + iso).exitCode, 0);
  EXPECT_EQ(record(), R"({"coin":5,"level":3})");
}

TEST_F(HistoryService, ARestoreItCannotDoIsRefusedWithTheReasonAndChangesNothing) {
  signUp();
  save(4);
  const std::vector<std::string> kept = snapshots(1);
  ASSERT_EQ(kept.size(), 1u);
  const std::int64_t taken = unixOf(kept[0]);
  struct Case {
    std::string args;
    int exitCode;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {"history restore " + uid_ + " --at " + std::to_string(taken - 1), 1,
            "has no snapshot at or before"},
           {"history restore " + uid_ + " --at 2020-01-01", 1, "(the oldest kept is "},
           {"history restore " + uid_ + " --at 2027-01-02T10:00:00+02:00", 1, "--at expects a UTC time"},
           {"history restore " + uid_ + " --at yesterday", 1, "--at expects a UTC time"},
           {"history restore nobody-at-all --at " + std::to_string(taken), 1,
            "there is no player nobody-at-all"},
           {"history restore " + uid_, 2, "usage: candyworks-cloud history"},
           {"history rewind " + uid_, 2, "usage: candyworks-cloud history"},
       }) {
    const CommandResult result = cloud(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args << ": " << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.args << ": " << result.output;
  }
  EXPECT_EQ(record(), R"({"coin":5,"level":4})");
  EXPECT_EQ(snapshots(1).size(), 1u);
}

}  // namespace
}  // namespace cloud::testing

namespace cloud::testing {
namespace {

// A split experiment over hand-made histories: each player lands in the variant the game gives
// their uid, unlocks are the first kept moment that shows the level, sessions the saves hours
// apart, and players from before the tuning are left out.
TEST(HistoryReport, PutsEachPlayerInTheirVariantWithTheSimulatorsMeasures) {
  TempDir dir;
  const std::string database = "sqlite:" + dir.file("cloud.db");
  std::string error;
  std::unique_ptr<Store> store = openStore(database, StoreOptions{1, 1}, &error);
  ASSERT_NE(store, nullptr) << error;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const nlohmann::json experiment = {
      {"experiment", "split"},
      {"variants",
       {{{"name", "today"}, {"share", 0.5}, {"tuning", nlohmann::json::object()}},
        {{"name", "cheap, level 3"},
         {"share", 0.5},
         {"tuning", {{"levelPrices", {0, 0, 250000, 0, 0, 0, 0, 0, 0, 0}}}}}}}};
  std::int64_t version = 0;
  ASSERT_TRUE(store->publishTuning(experiment.dump(), now - 10 * 86400, &version).ok());

  const auto record = [](int level, std::int64_t saved) {
    return nlohmann::json{{"coin", 1}, {"level", level}, {"lastOnline", saved}}.dump();
  };
  const game::TuningDocument document = game::readTuningDocument(experiment);
  std::map<std::string, int> expected;
  const std::int64_t start = now - 5 * 86400;
  constexpr std::int64_t kGameClock = 1767225600;
  for (int p = 0; p < 12; ++p) {
    const std::string uid = "player-" + std::to_string(p);
    const std::string path = "users/" + uid;
    // Kept at hours 0, 3 (level 2), 10 (level 3) and 20 of the game's clock, which is not the
    // service's (a device's clock, or a test's); before them the record as made at sign-up,
    // never saved by a game (no lastOnline). The current record is the last again.
    std::vector<RecordSnapshot> kept{{path, start - 60, R"({"level":1})"}};
    for (const auto& [hour, level] : std::vector<std::pair<int, int>>{{0, 1}, {3, 2}, {10, 3}, {20, 3}}) {
      kept.push_back({path, start + hour * 3600, record(level, kGameClock + hour * 3600)});
    }
    ASSERT_TRUE(store->addSnapshots(kept).ok());
    ASSERT_TRUE(store->writeRecord(path, kept.back().json, kept.back().taken).ok());
    ++expected[document.variants[game::variantFor(document, uid)].name];
  }
  // Started before the tuning was served: left out.
  ASSERT_TRUE(store
                  ->addSnapshots({{"users/veteran", now - 11 * 86400, record(5, now - 11 * 86400)},
                                  {"users/veteran", now - 86400, record(6, now - 86400)}})
                  .ok());
  store->close();

  const std::string out = dir.file("real");
  const std::string command = "'" + std::string(cloudBinary()) + "' report --days 30 --out '" + out +
                              "' --db '" + database + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[4096];
  for (std::size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    said.append(buffer, n);
  }
  ASSERT_EQ(pclose(pipe), 0) << said;
  EXPECT_NE(said.find("1 left out"), std::string::npos) << said;

  std::ifstream summaryFile(out + "/real.json");
  const nlohmann::json summary = nlohmann::json::parse(summaryFile);
  EXPECT_EQ(summary["experiment"], "split");
  EXPECT_EQ(summary["tuningVersion"], version);
  EXPECT_EQ(summary["playersBeforeTheTuning"], 1);
  ASSERT_EQ(summary["variants"].size(), 2u);
  int total = 0;
  for (const nlohmann::json& v : summary["variants"]) {
    EXPECT_EQ(v["players"], expected[v["name"].get<std::string>()]) << v["name"];
    total += v["players"].get<int>();
    if (v["players"] == 0) {
      continue;
    }
    EXPECT_EQ(v["unlocks"][0]["medianHours"], 3.0);
    EXPECT_EQ(v["unlocks"][1]["medianHours"], 10.0);
    EXPECT_EQ(v["unlocks"][2]["reached"], 0);
    EXPECT_EQ(v["medianSessions"], 4.0) << "four distinct saves; the current record is the last again";
    // From the first session to the report: five days (the last save was four days ago). The
    // report reads the clock after this test did, a second or two later at the most.
    EXPECT_NEAR(v["medianSessionsPerDay"].get<double>(), 0.8, 0.8 * 3.0 / (5 * 86400));
  }
  EXPECT_EQ(total, 12);

  // The simulator can play the variant: a settings file with its tuning.
  std::ifstream settingsFile(out + "/variants/cheap__level_3.json");
  ASSERT_TRUE(settingsFile) << "variants/cheap__level_3.json";
  const nlohmann::json settings = nlohmann::json::parse(settingsFile);
  EXPECT_EQ(settings["name"], "cheap, level 3");
  EXPECT_EQ(settings["tuning"]["levelPrices"][2], 250000);

  // The unlocks in the simulator's columns, the name quoted where it holds a comma.
  std::ifstream unlocks(out + "/real-unlocks.csv");
  std::string header, line;
  std::getline(unlocks, header);
  EXPECT_EQ(header, "config,player,uid,level,hours,played_hours");
  int rows = 0;
  while (std::getline(unlocks, line)) {
    ++rows;
    EXPECT_TRUE(line.find(",2,3,") != std::string::npos || line.find(",3,10,") != std::string::npos) << line;
  }
  EXPECT_EQ(rows, 24);
}

}  // namespace
}  // namespace cloud::testing
