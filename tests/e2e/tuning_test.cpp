// The tuning in force reaches the game: an operator publishes it on a running service, a
// player's next start fetches it before the game scene builds and plays the whole session with
// it; a start without the service plays with the last one it had, and without that (or with a
// damaged copy) with the built-in values.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../cloud/service_process.h"
#include "game/tuning_json.h"
#include "game_process.h"

namespace {

using nlohmann::json;

constexpr double kTodaysLevel2Price = 1e6;  // levelPriceBase^2

class LiveTuningE2e : public ::testing::Test {
 protected:
  void SetUp() override { startService(); }

  void startService() {
    std::string error;
    service_.reset();
    service_ = cloud::testing::ServiceProcess::start(
        {"--listen", "127.0.0.1:" + std::to_string(port_), "--db", database(), "--access-log", "off"}, {},
        cloudDir_.file("stderr.txt"), &error);
    ASSERT_NE(service_, nullptr) << error;
    port_ = service_->port();
  }

  std::string database() const { return "sqlite:" + cloudDir_.file("cloud.db"); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // `candyworks-cloud tuning publish FILE` beside the running service; its exit code.
  int publish(const std::string& document) {
    const std::string file = cloudDir_.file("tuning.json");
    std::ofstream(file, std::ios::binary) << document;
    const std::string command = std::string("'") + cloud::testing::cloudBinary() + "' tuning publish '" +
                                file + "' --db '" + database() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The service serves a new version within a second (its cache's TTL).
  static void waitForTheService() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

  // One start of the game: signs in (first run) or finds its user, opens the game scene, and
  // answers with what the session plays with: {"uid", "tuning", "levelPrice2"}.
  json playOnce(const std::filesystem::path& data, const std::vector<std::string>& before = {}) {
    std::vector<std::string> commands = before;
    for (const char* line :
         {R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})", R"({"cmd":"idle"})", R"({"cmd":"auth"})",
          R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})",
          R"({"cmd":"tuning"})", R"({"cmd":"dump"})"}) {
      commands.emplace_back(line);
    }
    const e2e::Run run = e2e::runGame(data, commands, {"--cloud", url()});
    EXPECT_EQ(run.exitCode, 0);
    if (run.answers.size() != commands.size()) {
      ADD_FAILURE() << "answers: " << run.answers.size();
      return json();
    }
    for (std::size_t i = 0; i < run.answers.size(); ++i) {
      EXPECT_EQ(run.answers[i]["ok"], true) << commands[i] << " -> " << run.rawLines[i];
    }
    const std::size_t n = commands.size();
    return {{"uid", run.answers[n - 6]["uid"]},
            {"tuning", run.answers[n - 2]["tuning"]},
            {"levelPrice2", run.answers[n - 1]["fields"]["levelPrices"][2]},
            {"log", run.answers[n - 1]["log"]}};
  }

  cloud::testing::TempDir cloudDir_;
  int port_ = 0;
  std::unique_ptr<cloud::testing::ServiceProcess> service_;
  e2e::ScratchDir gameDir_;
};

TEST_F(LiveTuningE2e, APublishedTuningIsPlayedThenKeptForOfflineStartsThenTheBuiltInValues) {
  const auto data = gameDir_.path() / "data";
  // Nothing published: today's game.
  json played = playOnce(data);
  EXPECT_EQ(played["tuning"]["source"], "service");
  EXPECT_EQ(played["tuning"]["version"], 0);
  EXPECT_EQ(played["levelPrice2"], kTodaysLevel2Price);

  ASSERT_EQ(publish(R"({"levelPrices": [0, 0, 250000, 0, 0, 0, 0, 0, 0, 0]})"), 0);
  waitForTheService();
  played = playOnce(data);
  EXPECT_EQ(played["tuning"]["source"], "service");
  EXPECT_EQ(played["tuning"]["version"], 1);
  EXPECT_EQ(played["tuning"]["values"]["levelPrices"][2], 250000);
  EXPECT_EQ(played["levelPrice2"], 250000) << "the game scene's economy follows the tuning";

  // The service away: the kept copy.
  service_->signal(SIGKILL);
  service_->wait(5000);
  played = playOnce(data);
  EXPECT_EQ(played["tuning"]["source"], "kept");
  EXPECT_EQ(played["tuning"]["version"], 1);
  EXPECT_EQ(played["levelPrice2"], 250000);

  // The kept copy damaged: the built-in values, and a line in the game's log saying why.
  played = playOnce(data, {R"({"cmd":"kv","set":{"tuningInForce":"{\"version\":1,"}})"});
  EXPECT_EQ(played["tuning"]["source"], "built-in");
  EXPECT_EQ(played["levelPrice2"], kTodaysLevel2Price);
  bool told = false;
  for (const json& line : played["log"]) {
    told = told || line.get<std::string>().find("tuning not used: the kept tuning: not valid JSON") == 0;
  }
  EXPECT_TRUE(told) << played["log"].dump();
}

TEST_F(LiveTuningE2e, ATuningPublishedMidSessionWaitsForTheNextStart) {
  const auto data = gameDir_.path() / "data";
  e2e::GameProcess game(data, {"--cloud", url()});
  for (const char* line :
       {R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})", R"({"cmd":"idle"})",
        R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})"}) {
    ASSERT_EQ(game.send(line).value("ok", false), true) << line;
  }
  ASSERT_EQ(publish(R"({"levelPrices": [0, 0, 250000, 0, 0, 0, 0, 0, 0, 0]})"), 0);
  waitForTheService();
  // The scene built again in the same session (the tutorial's way back, a reload) keeps it.
  for (const char* line :
       {R"({"cmd":"load","scene":"MenuScene"})", R"({"cmd":"idle"})", R"({"cmd":"load","scene":"GameScene"})",
        R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})"}) {
    ASSERT_EQ(game.send(line).value("ok", false), true) << line;
  }
  const json dump = game.send(R"({"cmd":"dump"})");
  EXPECT_EQ(dump["fields"]["levelPrices"][2], kTodaysLevel2Price);
  EXPECT_EQ(game.send(R"({"cmd":"tuning"})")["tuning"]["version"], 0);
  ASSERT_EQ(game.finish(), 0);

  EXPECT_EQ(playOnce(data)["levelPrice2"], 250000) << "the next start plays it";
}

// Two players of one experiment, each in the variant their uid draws, at every start. The
// split is placed between the two players' points so that each variant has one of them.
TEST_F(LiveTuningE2e, EachPlayerPlaysTheVariantTheirUidDrawsAtEveryStart) {
  const auto dataA = gameDir_.path() / "a";
  const auto dataB = gameDir_.path() / "b";
  const std::string uidA = playOnce(dataA)["uid"];
  const std::string uidB = playOnce(dataB)["uid"];
  const double pointA = game::experimentPoint("level3-price", uidA);
  const double pointB = game::experimentPoint("level3-price", uidB);
  ASSERT_NE(pointA, pointB);
  const double split = (pointA + pointB) / 2;
  const json document = {{"experiment", "level3-price"},
                         {"variants",
                          {{{"name", "today"}, {"share", split}, {"tuning", json::object()}},
                           {{"name", "cheaper-level-3"},
                            {"share", 1 - split},
                            {"tuning", {{"levelPrices", {0, 0, 250000, 0, 0, 0, 0, 0, 0, 0}}}}}}}};
  ASSERT_EQ(publish(document.dump()), 0);
  // The game draws as this test does.
  const game::TuningDocument parsed = game::readTuningDocument(document);
  const std::string variantA = parsed.variants[game::variantFor(parsed, uidA)].name;
  const std::string variantB = parsed.variants[game::variantFor(parsed, uidB)].name;
  ASSERT_NE(variantA, variantB);
  waitForTheService();

  for (int start = 0; start < 2; ++start) {
    for (const auto& [data, uid, variant] :
         {std::tuple{dataA, uidA, variantA}, std::tuple{dataB, uidB, variantB}}) {
      const json played = playOnce(data);
      EXPECT_EQ(played["uid"], uid);
      EXPECT_EQ(played["tuning"]["source"], "service");
      EXPECT_EQ(played["tuning"]["version"], 1);
      EXPECT_EQ(played["tuning"]["experiment"], "level3-price");
      EXPECT_EQ(played["tuning"]["variant"], variant) << "start " << start;
      EXPECT_EQ(played["levelPrice2"], variant == "today" ? kTodaysLevel2Price : 250000.0) << uid;
    }
  }
  // Offline, the kept experiment still gives each their own variant.
  service_->signal(SIGKILL);
  service_->wait(5000);
  const json offline = playOnce(dataB);
  EXPECT_EQ(offline["tuning"]["source"], "kept");
  EXPECT_EQ(offline["tuning"]["variant"], variantB);
}

}  // namespace
