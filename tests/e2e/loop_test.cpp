// The studio's loop, whole: an experiment published on a real service, players signing up
// through the real game each playing the variant their uid draws, some of them playing two
// simulated days (the simulator's players, replayed through the real game against the service),
// then the report of what they did and a simulation of the same variants drawn beside it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../cloud/service_process.h"
#include "game/tuning_json.h"
#include "game_process.h"

const char* balanceBinary();  // loop_binaries.cpp

namespace {

using nlohmann::json;

constexpr int kSignUps = 200;
constexpr int kPlayersPerVariant = 4;
constexpr const char* kStartClock = "1767225600";  // the simulator's calendar start
constexpr double kCheaperLevel3 = 250000;

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
    cells.push_back(line.substr(from, comma - from));
  }
  cells.push_back(line.substr(from));
  return cells;
}

// Runs `work(i)` for i in [0, count) on a few threads.
void forEach(int count, int threads, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = next++; i < count; i = next++) {
        work(i);
      }
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
}

TEST(StudioLoop, ASplitExperimentIsPlayedReportedAndComparedWithItsSimulation) {
  cloud::testing::TempDir dir;
  const std::string database = "sqlite:" + dir.file("cloud.db");
  std::string error;
  // A snapshot a second at most (an hour in service): the players' days pass in seconds.
  auto service = cloud::testing::ServiceProcess::start(
      {"--listen", "127.0.0.1:0", "--db", database, "--access-log", "off", "--history-every", "1",
       "--signup-burst", "1000", "--signup-per-minute", "1000"},
      {}, dir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  const std::string url = "http://127.0.0.1:" + std::to_string(service->port());
  const std::string cloudCommand = quoted(cloud::testing::cloudBinary());

  // 1. The experiment.
  const json experiment = {{"experiment", "level3-price"},
                           {"variants",
                            {{{"name", "today"}, {"share", 0.5}, {"tuning", json::object()}},
                             {{"name", "cheaper-level-3"},
                              {"share", 0.5},
                              {"tuning", {{"levelPrices", {0, 0, kCheaperLevel3, 0, 0, 0, 0, 0, 0, 0}}}}}}}};
  std::ofstream(dir.file("experiment.json")) << experiment.dump();
  ASSERT_EQ(shell(cloudCommand + " tuning publish " + quoted(dir.file("experiment.json")) + " --db " +
                  quoted(database) + " >/dev/null"),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the service's tuning cache
  const game::TuningDocument document = game::readTuningDocument(experiment);

  // 2. Sign-ups through the real game: each start fetches the tuning, signs in and opens the
  // game scene, which plays the player's variant.
  e2e::ScratchDir games;
  struct SignedUp {
    std::string uid, variant;
    double levelPrice2 = 0;
  };
  std::vector<SignedUp> players(kSignUps);
  forEach(kSignUps, 12, [&](int i) {
    const e2e::Run run =
        e2e::runGame(games.path() / std::to_string(i),
                     {R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})", R"({"cmd":"idle"})",
                      R"({"cmd":"auth"})", R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})",
                      R"({"cmd":"frames","n":2})", R"({"cmd":"tuning"})", R"({"cmd":"dump"})"},
                     {"--cloud", url, "--clock", kStartClock, "--seed", std::to_string(i + 1)});
    if (run.exitCode == 0 && run.answers.size() == 9 && run.answers[3]["uid"].is_string()) {
      players[i].uid = run.answers[3]["uid"];
      players[i].variant = run.answers[7]["tuning"].value("variant", "");
      players[i].levelPrice2 = run.answers[8]["fields"]["levelPrices"][2].get<double>();
    }
  });
  std::map<std::string, int> split;
  for (const SignedUp& p : players) {
    ASSERT_FALSE(p.uid.empty()) << "a sign-up failed";
    const std::string drawn = document.variants[game::variantFor(document, p.uid)].name;
    EXPECT_EQ(p.variant, drawn) << p.uid;
    EXPECT_EQ(p.levelPrice2, drawn == "today" ? 1e6 : kCheaperLevel3) << p.uid << " plays " << drawn;
    ++split[p.variant];
  }
  // 200 draws at one half: 100 each, within 3 standard deviations (7.1).
  EXPECT_NEAR(split["today"], 100, 21);
  EXPECT_NEAR(split["cheaper-level-3"], 100, 21);

  // 3. Some of them play two days: the simulator plays each at their variant and writes its
  // actions, which the real game replays against the service (signed in already, so the
  // script's own sign-in is left out). Every pause saves; the service keeps the snapshots.
  std::vector<int> playing;
  std::map<std::string, int> chosen;
  for (int i = 0; i < kSignUps; ++i) {
    if (chosen[players[i].variant]++ < kPlayersPerVariant) {
      playing.push_back(i);
    }
  }
  ASSERT_EQ(playing.size(), 2u * kPlayersPerVariant);
  for (const game::TuningVariant& v : document.variants) {
    const json settings = {
        {"name", v.name}, {"strategy", {{"adFillRate", 1}}}, {"tuning", game::tuningToJson(v.tuning)}};
    std::ofstream(dir.file(v.name + ".json")) << settings.dump();
  }
  std::mutex failures;
  std::vector<std::string> failed;
  forEach(static_cast<int>(playing.size()), 8, [&](int k) {
    const int i = playing[k];
    const std::string seed = std::to_string(i + 1);
    const std::string script = dir.file("play-" + seed + ".jsonl");
    const std::string simulate = quoted(balanceBinary()) + " --days 2 --players 1 --threads 1 --seed " +
                                 seed + " --config " + quoted(dir.file(players[i].variant + ".json")) +
                                 " --script " + quoted(script + ".all") + " --no-plots --out " +
                                 quoted(dir.file("sim-" + seed)) + " 2>/dev/null";
    const std::string strip = "grep -v '\"signin\"' " + quoted(script + ".all") + " > " + quoted(script);
    const std::string replay = quoted(e2e::gameBinary()) + " --headless --data-dir " +
                               quoted((games.path() / std::to_string(i)).string()) + " --cloud " + url +
                               " --clock " + kStartClock + " --seed " + seed + " --script " + quoted(script) +
                               " > " + quoted(script + ".answers") + " 2>/dev/null";
    if (shell(simulate) != 0 || shell(strip) != 0 || shell(replay) != 0) {
      std::lock_guard lock(failures);
      failed.push_back(seed);
    }
  });
  EXPECT_TRUE(failed.empty()) << failed.size() << " players did not play";
  // The real game, playing the variant the simulation played, did what the simulation did.
  for (int i : playing) {
    std::ifstream answers(dir.file("play-" + std::to_string(i + 1) + ".jsonl.answers"));
    int lines = 0, refused = 0;
    for (std::string answer; std::getline(answers, answer); ++lines) {
      refused += answer.find("\"ok\":false") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(lines, 1000) << "seed " << i + 1;
    EXPECT_EQ(refused, 0) << "seed " << i + 1 << " (" << players[i].variant << ")";
  }

  // 4. What they did, per variant: SIGTERM stores the snapshots still queued.
  service->signal(SIGTERM);
  ASSERT_EQ(service->wait(15000), 0);
  const std::string real = dir.file("real");
  ASSERT_EQ(shell(cloudCommand + " report --days 30 --out " + quoted(real) + " --db " + quoted(database) +
                  " >/dev/null"),
            0);
  std::ifstream summaryFile(real + "/real.json");
  const json summary = json::parse(summaryFile);
  EXPECT_EQ(summary["experiment"], "level3-price");
  ASSERT_EQ(summary["variants"].size(), 2u);
  for (const json& v : summary["variants"]) {
    EXPECT_EQ(v["players"], split[v["name"].get<std::string>()]) << "every sign-up saved a record";
  }
  // The players who played: level 2 reached, seen in a kept snapshot no sooner than the
  // simulation of the same seed reached it, and several sessions seen.
  std::map<std::string, double> realLevel2;  // uid -> hours
  std::ifstream unlocks(real + "/real-unlocks.csv");
  std::string line;
  std::getline(unlocks, line);
  while (std::getline(unlocks, line)) {
    const std::vector<std::string> cells = cellsOf(line);
    if (cells.size() == 6 && cells[3] == "2") {
      realLevel2[cells[2]] = std::stod(cells[4]);
    }
  }
  for (int i : playing) {
    const std::string seed = std::to_string(i + 1);
    std::ifstream simulated(dir.file("sim-" + seed) + "/" + players[i].variant + "-unlocks.csv");
    std::string row;
    std::getline(simulated, row);
    double simulatedLevel2 = -1;
    while (std::getline(simulated, row)) {
      const std::vector<std::string> cells = cellsOf(row);  // config,player,seed,level,hours,...
      if (cells.size() == 6 && cells[3] == "2") {
        simulatedLevel2 = std::stod(cells[4]);
      }
    }
    ASSERT_GE(simulatedLevel2, 0) << "seed " << seed << " reached level 2 in its simulation";
    ASSERT_EQ(realLevel2.count(players[i].uid), 1u) << players[i].uid << " reached level 2 for real";
    EXPECT_GE(realLevel2[players[i].uid], simulatedLevel2 - 0.5) << players[i].uid;
  }

  // 5. A simulation of the same variants, drawn beside the real.
  const std::string out = dir.file("compare");
  ASSERT_EQ(shell(quoted(balanceBinary()) + " --days 2 --players 8 --config " +
                  quoted(real + "/variants/today.json") + " --config " +
                  quoted(real + "/variants/cheaper-level-3.json") + " --out " + quoted(out) +
                  " --compare-with " + quoted(real) + " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(std::filesystem::exists(out + "/compare.png"));
  std::ifstream report(out + "/report.md");
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("| measure | simulated: today | real: today | simulated: cheaper-level-3 | real: "
                      "cheaper-level-3 |"),
            std::string::npos)
      << text;
}

}  // namespace
