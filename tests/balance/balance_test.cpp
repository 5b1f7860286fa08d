// The balance simulator against the game: a simulated player's run replayed through the
// automation driver ends in the same state, runs are deterministic from their seeds whatever the
// thread count, tuning moves results the way it should, and a bad settings file is refused with
// the field and the reason.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "app/driver.h"
#include "app/session.h"
#include "config.h"
#include "json_fields.h"
#include "output.h"
#include "player.h"
#include "run.h"
#include "sweep.h"

const char* balanceBinary();  // where the build put candyworks-balance (balance_binary.cpp)

namespace balance {
namespace {

using json = nlohmann::json;

// Runs `work` on a thread of its own: the game's class-wide fields are one set per thread, and
// each run here must start from a fresh set, as a new process would.
template <class F>
void onFreshThread(F&& work) {
  std::thread thread(std::forward<F>(work));
  thread.join();
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "candyworks-balance-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("no scratch folder");
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A short, busy span: two sessions with time away between them, every ad watched and filled.
Config busyPlayer() {
  Config config;
  config.name = "busy";
  config.strategy.sessionsPerDay = 4;
  config.strategy.sessionMinutes = 8;
  config.strategy.adFillRate = 1.0;
  return config;
}

PlayerSettings shortRun(const Config& config, std::uint64_t seed, double days = 0.6) {
  PlayerSettings settings;
  settings.seed = seed;
  settings.days = days;
  settings.frameSeconds = 0.5f;
  settings.config = &config;
  return settings;
}

TEST(BalanceSimulator, ReplayedThroughTheDriverEndsInTheSameState) {
  const Config config = busyPlayer();
  std::ostringstream script;
  PlayerResult simulated;
  onFreshThread([&] {
    PlayerSettings settings = shortRun(config, 11);
    settings.script = &script;
    simulated = simulatePlayer(settings);
  });
  ASSERT_EQ(simulated.problem, "");
  ASSERT_GE(simulated.sessions.size(), 2u) << "the span must cover time away and a second start-up";
  // The run exercises every path the totals account for.
  EXPECT_GE(simulated.final.level, 2.0f);
  EXPECT_GT(simulated.totals.candyGames, 0);
  EXPECT_GT(simulated.totals.chests, 0);
  EXPECT_GT(simulated.totals.freeGemAds, 0);
  EXPECT_GT(simulated.totals.offlineCoins, 0);

  json fields;
  onFreshThread([&] {
    ScratchDir data;
    ::setenv("CANDYWORKS_HOUSE_AD_DELAY_MS", "0", 1);
    app::SessionOptions options;
    options.dataDir = data.path();
    options.seed = 11;
    options.simulatedClock = true;
    options.clockStart = PlayerSettings::kStartClock;
    std::string error;
    const std::unique_ptr<app::Session> opened = app::Session::open(options, &error);
    ASSERT_NE(opened, nullptr) << error;
    app::Session& session = *opened;
    app::Driver driver(session);
    std::istringstream lines(script.str());
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      const nlohmann::ordered_json answer = driver.handleLine(line);
      ASSERT_EQ(answer["ok"], true) << "line " << number << ": " << line << " -> " << answer.dump();
    }
    fields = json::parse(driver.handle({{"cmd", "dump"}})["fields"].dump());
    session.quit();
  });

  const GameState& s = simulated.final;
  EXPECT_EQ(fields["coin"].get<double>(), s.coin);
  EXPECT_EQ(fields["candy"].get<double>(), s.candy);
  EXPECT_EQ(fields["gem"].get<double>(), s.gem);
  EXPECT_EQ(fields["level"].get<float>(), s.level);
  EXPECT_EQ(fields["energy"].get<float>(), s.energy);
  EXPECT_EQ(fields["income"].get<double>(), s.income);
  for (std::size_t i = 0; i < s.upgrades.size(); ++i) {
    EXPECT_EQ(fields["levelUpgrades"][i].get<float>(), s.upgrades[i]) << "level index " << i;
  }
  EXPECT_EQ(fields["candiesSold"].get<double>(), s.candiesSold);
  EXPECT_EQ(fields["coinsSpent"].get<double>(), s.coinsSpent);
  EXPECT_EQ(fields["gemsSpent"].get<double>(), s.gemsSpent);
  EXPECT_EQ(fields["gamesPlayed"].get<double>(), s.gamesPlayed);
  EXPECT_EQ(fields["highScore"].get<double>(), s.highScore);
}

// The totals by source account for every coin, candy and gem the game holds: nothing is earned
// that the simulator did not see, nothing counted twice.
TEST(BalanceSimulator, EveryCoinCandyAndGemHasASource) {
  const Config config = busyPlayer();
  for (const std::uint64_t seed : {3u, 4u}) {
    PlayerResult r;
    onFreshThread([&] { r = simulatePlayer(shortRun(config, seed)); });
    ASSERT_EQ(r.problem, "");
    const Totals& t = r.totals;
    const GameState& s = r.final;
    const double coins = t.passiveCoins + t.offlineCoins + t.saleCoins + t.boosterCoins + t.adCoins;
    EXPECT_DOUBLE_EQ(coins - s.coinsSpent, s.coin) << "seed " << seed;
    EXPECT_DOUBLE_EQ(t.gameCandy + t.chestCandy + t.adCandy - s.candiesSold, s.candy) << "seed " << seed;
    EXPECT_DOUBLE_EQ(t.adGems - s.gemsSpent, s.gem) << "seed " << seed;
    EXPECT_GT(t.passiveCoins, 0);
    EXPECT_GT(t.saleCoins, 0);
    EXPECT_GT(t.adCoins + t.adCandy, 0);
  }
}

// Tuning reaches the game's own economy: half the price for level 2 and every player gets
// there sooner. One long first session, so no lump of offline income pays for both prices at once.
TEST(BalanceSimulator, HalvingLevelTwosPriceUnlocksItSoonerForEverySeed) {
  Config today = busyPlayer();
  today.strategy.sessionsPerDay = 1;
  today.strategy.sessionMinutes = 45;
  Config cheaper = today;
  cheaper.tuning.levelPrices[1] = Tuning{}.levelPriceBase / 2;
  RunSettings settings;
  settings.players = 4;
  settings.days = 0.2;
  settings.frameSeconds = 0.5f;
  settings.firstSeed = 20;
  const RunResult before = runPlayers(today, settings);
  const RunResult after = runPlayers(cheaper, settings);
  for (int p = 0; p < settings.players; ++p) {
    const double was = before.players[p].unlockHours[1];
    const double now = after.players[p].unlockHours[1];
    ASSERT_TRUE(std::isfinite(was)) << "seed " << before.players[p].seed << " never unlocked level 2";
    EXPECT_LT(now, was) << "seed " << before.players[p].seed;
  }
}

// Long frames cut where a countdown runs out play as the game does at 60 frames a second: the
// same trips, payments and purchases. Frames of a fixed second do not (a countdown acts only in
// the frame that takes it below zero, so each income payment comes a frame later).
TEST(BalanceSimulator, LongFramesCutAtTheCountdownsPlayAsSixtyFramesASecond) {
  const Config config = busyPlayer();
  for (const std::uint64_t seed : {5u, 7u}) {
    auto play = [&](float step, int rate) {
      PlayerSettings settings = shortRun(config, seed);
      settings.frameSeconds = step;
      settings.frameRate = rate;
      PlayerResult r;
      onFreshThread([&] { r = simulatePlayer(settings); });
      EXPECT_EQ(r.problem, "");
      return r;
    };
    const PlayerResult fine = play(1.0f / 60, 0);
    const PlayerResult cut = play(1.0f, 60);
    const PlayerResult fixed = play(1.0f, 0);
    EXPECT_EQ(cut.final.candiesSold, fine.final.candiesSold) << "seed " << seed;
    EXPECT_EQ(cut.final.coin, fine.final.coin) << "seed " << seed;
    EXPECT_EQ(cut.final.upgrades, fine.final.upgrades) << "seed " << seed;
    EXPECT_LT(fixed.totals.passiveCoins, fine.totals.passiveCoins) << "seed " << seed;
  }
}

TEST(BalanceSimulator, ResultsDependOnTheSeedsAloneNotOnTheThreads) {
  const Config config = busyPlayer();
  RunSettings settings;
  settings.players = 3;
  settings.days = 0.1;
  settings.frameSeconds = 0.5f;
  settings.firstSeed = 40;
  settings.threads = 1;
  const RunResult alone = runPlayers(config, settings);
  settings.threads = 3;
  const RunResult together = runPlayers(config, settings);
  EXPECT_EQ(sessionsCsv(alone), sessionsCsv(together));
  EXPECT_EQ(unlocksCsv(alone), unlocksCsv(together));
  EXPECT_NE(alone.players[0].final.coin, alone.players[1].final.coin) << "different seeds play differently";
}

// The calibration's games are real: the physics bot steers the ball through the scene's own play
// field at the fixed physics step, and what it catches reaches the economy.
TEST(BalanceSimulator, TheBotPlaysRealCandyGames) {
  const Config config = busyPlayer();
  PlayerResult r;
  onFreshThread([&] {
    PlayerSettings settings = shortRun(config, 5, 1.0);
    settings.candyGames = CandyGameMode::Bot;
    settings.stopAfterBotGames = 2;
    r = simulatePlayer(settings);
  });
  ASSERT_EQ(r.problem, "");
  ASSERT_EQ(r.botGames.size(), 2u);
  for (const CandyGameSample& game : r.botGames) {
    EXPECT_GE(game.pumpkins, 20);
    EXPECT_GT(game.seconds, 10.0);
  }
  EXPECT_EQ(r.final.gamesPlayed, 2.0);
  EXPECT_GE(r.totals.gameCandy, r.botGames[0].pumpkins + r.botGames[1].pumpkins);
}

// A newcomer is the same bot with a reaction time and a wandering aim: in the same real games it
// catches fewer pumpkins, and a player who grows into an expert earns more candy a game than one
// who stays a newcomer.
TEST(BalanceSimulator, ASkillProfilePlaysWorseThanThePerfectBotAndPlayersCanImprove) {
  auto botGames = [](const std::string& skill) {
    Config config = busyPlayer();
    config.strategy.skill = skill;
    PlayerResult r;
    onFreshThread([&] {
      PlayerSettings settings = shortRun(config, 5, 1.0);
      settings.candyGames = CandyGameMode::Bot;
      settings.stopAfterBotGames = 4;
      r = simulatePlayer(settings);
    });
    EXPECT_EQ(r.problem, "");
    int pumpkins = 0;
    for (const CandyGameSample& game : r.botGames) pumpkins += game.pumpkins;
    return pumpkins;
  };
  EXPECT_LT(botGames("newcomer"), botGames("bot") * 3 / 4);

  auto gameCandy = [](const std::string& improvesTo) {
    Config config = busyPlayer();
    config.strategy.skill = "newcomer";
    config.strategy.improvesTo = improvesTo;
    config.strategy.gamesToImprove = 5;
    config.tuning.scoreBase = 1;  // a catch is worth the same at every level
    PlayerResult r;
    onFreshThread([&] { r = simulatePlayer(shortRun(config, 8)); });
    EXPECT_EQ(r.problem, "");
    EXPECT_GT(r.totals.candyGames, 10);
    return r.totals.gameCandy / r.totals.candyGames;
  };
  EXPECT_GT(gameCandy("expert"), 1.5 * gameCandy(""));
}

// The program end to end: the CSVs, summary.json and the plotted report, nothing left half done.
TEST(BalanceProgram, WritesTheCsvsAndTheReport) {
  ScratchDir out;
  const std::string command = std::string(balanceBinary()) + " --days 0.3 --players 2 --threads 2 --out " +
                              out.path().string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* file : {"today.csv", "today-unlocks.csv", "summary.json", "report.md", "coins.png",
                           "unlocks.png", "level.png", "sources.png"}) {
    EXPECT_TRUE(std::filesystem::exists(out.path() / file)) << file;
  }
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
  std::ifstream summary(out.path() / "summary.json");
  const json parsed = json::parse(summary);
  EXPECT_EQ(parsed["players"], 2);
  EXPECT_EQ(parsed["runs"][0]["problems"].size(), 0u);
}

TEST(BalanceProgram, ASweepRunsOneConfigurationPerValueAndPlotsTheMeasures) {
  ScratchDir out;
  const std::string command = std::string(balanceBinary()) +
                              " --days 0.2 --players 2 --threads 2 --sweep 'tuning.tripTimes[0]=2..8:3'"
                              " --sweep-scale geometric --sweep-measures unlock:2,coins --out " +
                              out.path().string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream summary(out.path() / "summary.json");
  const json parsed = json::parse(summary);
  EXPECT_EQ(parsed["sweep"]["values"], json({2.0, 4.0, 8.0}));
  ASSERT_EQ(parsed["runs"].size(), 3u);
  EXPECT_EQ(parsed["runs"][1]["name"], "tripTimes[0]=4");
  EXPECT_TRUE(std::filesystem::exists(out.path() / "sweep.png"));
}

// Beside real players, as `candyworks-cloud report` writes them: the configuration of a variant's
// name is drawn and tabled beside it; a folder without the report, or no plots, is refused.
TEST(BalanceProgram, ComparesWithRealPlayersVariantByVariant) {
  ScratchDir out;
  const std::filesystem::path real = out.path() / "real";
  std::filesystem::create_directories(real);
  std::ofstream(real / "real.json")
      << R"({"days": 1, "tuningVersion": 3, "experiment": "e", "variants": [{"name": "today", "players": 2}]})";
  std::ofstream(real / "real.csv") << "config,player,uid,day,session,hours,coin,candy,gem,level,energy\n"
                                      "today,0,a,0,0,0,10,0,0,1,10\ntoday,0,a,0,1,5,900,0,0,2,3\n"
                                      "today,1,b,0,0,0,10,0,0,1,10\ntoday,1,b,0,1,7,900,0,0,2,4\n";
  std::ofstream(real / "real-unlocks.csv") << "config,player,uid,level,hours,played_hours\n"
                                              "today,0,a,2,5,\ntoday,1,b,2,7,\n";
  std::ofstream(real / "real-sessions.csv") << "config,player,uid,days,sessions,sessions_per_day\n"
                                               "today,0,a,1,2,2\ntoday,1,b,1,2,2\n";
  const std::string base = std::string(balanceBinary()) + " --days 0.3 --players 2 --threads 2 --out " +
                           (out.path() / "sim").string();
  const std::string command = base + " --compare-with " + real.string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(std::filesystem::exists(out.path() / "sim" / "compare.png"));
  std::ifstream report(out.path() / "sim" / "report.md");
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("| measure | simulated: today | real: today |"), std::string::npos) << text;
  EXPECT_NE(text.find("| hours to level 2 |"), std::string::npos);
  EXPECT_NE(text.find("![Simulated and real](compare.png)"), std::string::npos);

  for (const std::string& refused : {base + " --compare-with " + (out.path() / "nowhere").string(),
                                     base + " --compare-with " + real.string() + " --no-plots"}) {
    const int status = std::system((refused + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2) << refused;
  }
}

TEST(BalanceSweep, SetsOneFieldAndKeepsTheRest) {
  const Sweep linear = Sweep::parse("tuning.energyRegenTime=60..180:3", false);
  EXPECT_EQ(linear.values(), (std::vector<double>{60, 120, 180}));
  const Sweep element = Sweep::parse("tuning.chest.factors[2]=1..100:3", true);
  EXPECT_EQ(element.values(), (std::vector<double>{1, 10, 100}));
  Config base;
  base.tuning.chest.factors[0] = 3;
  const Config swept = element.apply(base, 10);
  EXPECT_EQ(swept.tuning.chest.factors, (std::array<int, 3>{3, 2, 10}));
  EXPECT_EQ(swept.name, "chest.factors[2]=10");
  EXPECT_EQ(linear.apply(base, 120).tuning.energyRegenTime, 120);

  // Values are checked as a settings file's are; the sweep's own text says what is wrong with it.
  try {
    Sweep::parse("tuning.energyRegenTime=0.5..2:3", false).apply(base, 0.5);
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), "sweep: tuning.energyRegenTime: must be from 1 to 86400, got 0.5");
  }
  for (const char* bad :
       {"energyRegenTime=1..2:3", "tuning.energyRegenTime=1..2", "tuning.energyRegenTime=x..2:3",
        "tuning.energyRegenTime=1..2:1", "tuning.a.b.c=1..2:3"}) {
    EXPECT_THROW(Sweep::parse(bad, false), std::invalid_argument) << bad;
  }
  EXPECT_THROW(Sweep::parse("tuning.incomeTime=0..60:3", true), std::invalid_argument);
  EXPECT_THROW(Sweep::parse("tuning.incomeTime[1]=1..60:3", false), std::invalid_argument);
  EXPECT_THROW(Sweep::parse("tuning.tripTimes=1..60:3", false), std::invalid_argument);
  EXPECT_THROW(Sweep::parse("tuning.incomeTme=1..60:3", false), std::invalid_argument);
  // A whole-number field takes whole values.
  EXPECT_EQ(Sweep::parse("tuning.candyPrice=1..10:4", true).values(), (std::vector<double>{1, 2, 5, 10}));
}

TEST(BalanceOutput, AFileThatCannotBeWrittenLeavesNothingBehind) {
  ScratchDir out;
  const std::filesystem::path taken = out.path() / "today.csv";
  std::filesystem::create_directory(taken);  // a folder where the file should go: the rename fails
  EXPECT_THROW(writeFileAtomically(taken, "config,player\n"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  EXPECT_FALSE(std::filesystem::exists(out.path() / "today.csv.partial"));
}

struct BadFile {
  const char* text;
  const char* message;
};

class BadSettingsFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSettingsFile, IsRefusedNamingTheFieldAndWhy) {
  try {
    Config::fromJson(GetParam().text, "cheap.json");
    FAIL() << "accepted " << GetParam().text;
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingsFile,
    ::testing::Values(
        BadFile{R"({"strategy": {"sessionsPerDay": "four"}})",
                R"(cheap.json: strategy.sessionsPerDay: must be a number, got "four")"},
        BadFile{R"({"strategy": {"sessionsPerDay": 2.5}})",
                "cheap.json: strategy.sessionsPerDay: must be a whole number, got 2.5"},
        BadFile{R"({"strategy": {"adFillRate": 1.5}})",
                "cheap.json: strategy.adFillRate: must be from 0 to 1, got 1.5"},
        BadFile{
            R"({"strategy": {"spend": "everything"}})",
            R"(cheap.json: strategy.spend: must be one of "cheapest-first", "save-for-unlock", got "everything")"},
        BadFile{R"({"tuning": {"tripTimes": [5, 10]}})",
                "cheap.json: tuning.tripTimes: must be an array of 10 numbers"},
        BadFile{R"({"tuning": {"tripTimes": [5, 10, -20, 30, 40, 50, 60, 70, 80, 90]}})",
                "cheap.json: tuning.tripTimes[2]: must be from 0.1 to 86400, got -20"},
        BadFile{
            R"({"tuning": {"chest": {"bands": [[[0, 9], [10, 99], [50, 99]], [[20, 39], [20, 199], [50, 499]],
                                                   [[40, 199], [80, 399], [700, 120]]]}}})",
            "cheap.json: tuning.chest.bands[2][2]: must have 0 <= lowest <= highest <= 1e9, got [700,120]"},
        BadFile{R"({"tuning": {"levelPrize": []}})", "cheap.json: tuning.levelPrize: unknown field"},
        BadFile{R"([1, 2])", "cheap.json: the file: must be a JSON object, got [1,2]"}),
    // Named by the field and the case's number: "strategy_sessionsPerDay_0".
    [](const ::testing::TestParamInfo<BadFile>& info) {
      const std::string message = info.param.message;
      const std::size_t from = message.find(": ") + 2;
      std::string name;
      for (char c : message.substr(from, message.find(':', from) - from)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name + "_" + std::to_string(info.index);
    });

TEST(BalanceSettings, AFileNotJsonSaysWhere) {
  try {
    Config::fromJson("{\"name\": \"x\",\n  oops}", "cheap.json");
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("cheap.json: not valid JSON: parse error at line 2"),
              std::string::npos)
        << e.what();
  }
}

TEST(BalanceSettings, WhatAFileLeavesOutKeepsTodaysValue) {
  const Config config = Config::fromJson(R"({"name": "six a day", "strategy": {"sessionsPerDay": 6}})", "x");
  EXPECT_EQ(config.name, "six a day");
  EXPECT_EQ(config.strategy.sessionsPerDay, 6);
  EXPECT_EQ(config.strategy.sessionMinutes, Strategy{}.sessionMinutes);
  EXPECT_EQ(config.tuning.levelPriceBase, Tuning{}.levelPriceBase);
  EXPECT_EQ(config.tuning.tripTimes, Tuning{}.tripTimes);
}

}  // namespace
}  // namespace balance
