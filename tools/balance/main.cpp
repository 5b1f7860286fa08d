// candyworks-balance: seeded players through the real game scene at a simulated clock, so a
// designer sees what a tuning change does to a player's first hour, day and month in seconds.
// See docs/balance.md.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "candy_games.h"
#include "config.h"
#include "json_fields.h"
#include "output.h"
#include "player.h"
#include "run.h"
#include "skill.h"
#include "sweep.h"

extern char** environ;

namespace {

using namespace balance;

constexpr const char* kUsage = R"(usage: candyworks-balance [options]

Runs seeded players through the game's own economy at a simulated clock and writes, into the
output folder, a CSV per configuration and a report with plots.

  --days N            simulated days per player (default 30; fractions allowed)
  --players N         players per configuration (default 100)
  --seed S            the first player's seed; player p has seed S + p (default 1)
  --threads N         worker threads (default: one a core)
  --config FILE       a strategy and tuning file (JSON); give it twice or more to compare;
                      default: today's game with the default strategy
  --out DIR           output folder (default balance-report)
  --frame-step S      the longest frame in a session, in seconds (default 1); a frame is cut
                      short where a countdown of the game runs out, so that it does so on the
                      frame it would at --frame-rate
  --frame-rate HZ     the frame rate modelled (default 60); 0: every frame --frame-step long, as
                      a game running at that step would see it
  --candy-games MODE  "sampled" (default: drawn from the built-in recorded bot games),
                      "bot" (every game played by the physics bot: slow), or a table FILE
  --sweep tuning.FIELD[INDEX]=FROM..TO:STEPS
                      one configuration per value of the field, FROM to TO in STEPS values,
                      over the --config given (at most one) or today's game; the report plots
                      the chosen measures against the value
  --sweep-scale S     "linear" (default) or "geometric" (each value a constant factor on the last)
  --sweep-measures M  what the sweep plots, comma-separated (default unlock:3,level,coins):
                      unlock:N, unlock-played:N (median calendar or played hours to unlock level
                      N), level, coins, income (medians at the end), energy-wait
  --no-plots          write the CSVs and summary.json only
  --script FILE       also write the automation driver's commands that replay the first
                      player of the first configuration (fill rate 0 or 1 only)
  --calibrate N       play N candy games with the physics bot and print the table (JSON)
                      to standard output or to --calibration-out FILE; nothing else runs
  --skill NAME        the skill profile --calibrate plays at: bot (default), expert, casual,
                      newcomer
)";

struct Options {
  RunSettings run;
  std::vector<std::string> configFiles;
  std::filesystem::path out = "balance-report";
  bool plots = true;
  std::optional<std::string> table;
  std::optional<std::string> script;
  int calibrate = 0;
  std::optional<std::string> calibrationOut;
  std::string skill = "bot";
  std::optional<std::string> sweep;
  bool geometric = false;
  std::vector<std::string> sweepMeasures = {"unlock:3", "level", "coins"};
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double parseNumber(const std::string& flag, const std::string& text, double min, double max) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= min && value <= max)) {
    std::ostringstream why;
    why << flag << " takes a number from " << min << " to " << max << ", got \"" << text << "\"";
    throw UsageError(why.str());
  }
  return value;
}

int parseWhole(const std::string& flag, const std::string& text, int min, int max) {
  const double value = parseNumber(flag, text, min, max);
  if (value != static_cast<int>(value)) {
    throw UsageError(flag + " takes a whole number, got \"" + text + "\"");
  }
  return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        throw UsageError(flag + " needs a value");
      }
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (flag == "--days") {
      o.run.days = parseNumber(flag, value(), 0.01, 3650);
    } else if (flag == "--players") {
      o.run.players = parseWhole(flag, value(), 1, 1'000'000);
    } else if (flag == "--seed") {
      o.run.firstSeed = static_cast<std::uint64_t>(parseNumber(flag, value(), 0, 9.0e15));
    } else if (flag == "--threads") {
      o.run.threads = parseWhole(flag, value(), 1, 1024);
    } else if (flag == "--config") {
      o.configFiles.push_back(value());
    } else if (flag == "--out") {
      o.out = value();
    } else if (flag == "--frame-step") {
      o.run.frameSeconds = static_cast<float>(parseNumber(flag, value(), 1.0 / 240, 5));
    } else if (flag == "--frame-rate") {
      o.run.frameRate = parseWhole(flag, value(), 0, 240);
    } else if (flag == "--candy-games") {
      const std::string mode = value();
      if (mode == "bot") {
        o.run.candyGames = CandyGameMode::Bot;
      } else if (mode != "sampled") {
        o.table = mode;
      }
    } else if (flag == "--sweep") {
      o.sweep = value();
    } else if (flag == "--sweep-scale") {
      const std::string scale = value();
      if (scale != "linear" && scale != "geometric") {
        throw UsageError("--sweep-scale takes linear or geometric, got \"" + scale + "\"");
      }
      o.geometric = scale == "geometric";
    } else if (flag == "--sweep-measures") {
      try {
        o.sweepMeasures = parseSweepMeasures(value());
      } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
      }
    } else if (flag == "--no-plots") {
      o.plots = false;
    } else if (flag == "--script") {
      o.script = value();
    } else if (flag == "--calibrate") {
      o.calibrate = parseWhole(flag, value(), 1, 100'000);
    } else if (flag == "--skill") {
      o.skill = value();
      if (findSkill(o.skill) == nullptr) {
        throw UsageError("--skill takes bot, expert, casual or newcomer, got \"" + o.skill + "\"");
      }
    } else if (flag == "--calibration-out") {
      o.calibrationOut = value();
    } else {
      throw UsageError("unknown option " + flag + " (see --help)");
    }
  }
  return o;
}

std::string readText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw SettingsError(file + ": cannot be read");
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int calibrate(const Options& o) {
  PlayerSettings settings;
  settings.seed = o.run.firstSeed;
  settings.days = 3650;
  settings.frameSeconds = o.run.frameSeconds;
  settings.frameRate = o.run.frameRate;
  settings.candyGames = CandyGameMode::Bot;
  settings.stopAfterBotGames = o.calibrate;
  // Only candy games: the bot's catches do not depend on what the economy does meanwhile.
  Config config;
  config.name = "calibration";
  config.strategy.watchChestAd = config.strategy.watchFreeGem = config.strategy.watchOfflineAd = false;
  config.strategy.sessionsPerDay = 1;
  config.strategy.sessionMinutes = 14 * 60;
  config.strategy.jitter = 0;
  config.strategy.adFillRate = 0;
  config.strategy.skill = o.skill;
  settings.config = &config;
  const PlayerResult result = simulatePlayer(settings);
  if (!result.problem.empty()) {
    std::cerr << "candyworks-balance: calibration stopped: " << result.problem << '\n';
    return 1;
  }
  CandyGameTable table;
  table.games = result.botGames;
  std::ostringstream how;
  const SkillProfile& skill = *findSkill(o.skill);
  how << table.games.size() << " games by the demo's physics bot, fixed 1/60 s step, seed " << settings.seed;
  if (skill.name != "bot") {
    how << ", skill " << skill.name << " (reaction " << skill.reactionSeconds << " s, aim error "
        << skill.aimNoise << " of the screen width lasting " << skill.noiseSeconds << " s)";
  }
  table.measuredWith = how.str();
  std::cerr << "candyworks-balance: " << table.games.size() << " games, " << table.meanPumpkins()
            << " pumpkins and " << table.meanSeconds() << " s a game, a chest in " << 100 * table.chestShare()
            << " %\n";
  if (o.calibrationOut) {
    writeFileAtomically(*o.calibrationOut, table.toJson());
  } else {
    std::cout << table.toJson();
  }
  return 0;
}

std::filesystem::path reportScript() {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  for (const std::filesystem::path& candidate :
       {self.parent_path().parent_path() / "share" / "candyworks" / "balance_report.py",
        std::filesystem::path(CANDYWORKS_BALANCE_INSTALLED_SCRIPT),
        std::filesystem::path(CANDYWORKS_BALANCE_REPORT_SCRIPT)}) {
    if (std::filesystem::exists(candidate)) {
      return candidate;
    }
  }
  return {};
}

// Runs python3 on the report script without a shell, so no folder name is ever interpreted.
// Debian's own interpreter comes first: python3-matplotlib is installed for it, whatever other
// python3 the PATH finds first.
int drawReport(const std::filesystem::path& script, const std::filesystem::path& out) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python, script.string(), out.string()};
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const Options& o) {
  std::vector<Config> configs;
  for (const std::string& file : o.configFiles) {
    configs.push_back(Config::load(file));
  }
  if (configs.empty()) {
    configs.emplace_back();
  }
  std::optional<Sweep> sweep;
  if (o.sweep) {
    if (configs.size() > 1) {
      throw UsageError("--sweep runs over one configuration; give at most one --config");
    }
    try {
      sweep = Sweep::parse(*o.sweep, o.geometric);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    const Config base = configs.front();
    configs.clear();
    for (const double v : sweep->values()) {
      configs.push_back(sweep->apply(base, v));
    }
  }
  for (std::size_t i = 0; i < configs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (fileStem(configs[i].name) == fileStem(configs[j].name)) {
        configs[i].name += "-" + std::to_string(i + 1);
      }
    }
  }
  std::optional<CandyGameTable> table;
  RunSettings settings = o.run;
  if (o.table) {
    table = CandyGameTable::fromJson(readText(*o.table), *o.table);
    settings.table = &*table;
  }

  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    throw std::runtime_error(o.out.string() + ": " + ec.message());
  }

  if (o.script) {
    const double fill = configs.front().strategy.adFillRate;
    if (fill > 0 && fill < 1) {
      std::cerr << "candyworks-balance: the script replays exactly only with adFillRate 0 or 1 (the driver's "
                   "ads fill or do not); this one has "
                << fill << '\n';
    }
    std::ostringstream script;
    PlayerSettings first;
    first.seed = settings.firstSeed;
    first.days = settings.days;
    first.frameSeconds = settings.frameSeconds;
    first.frameRate = settings.frameRate;
    first.config = &configs.front();
    first.candyGames = settings.candyGames;
    first.table = settings.table;
    first.script = &script;
    simulatePlayer(first);
    writeFileAtomically(*o.script, script.str());
  }

  std::vector<RunResult> runs;
  for (const Config& config : configs) {
    std::mutex printing;
    const int every = std::max(1, settings.players / 10);
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    RunResult r = runPlayers(config, settings, [&](int done) {
      if (!terminal || (done % every != 0 && done != settings.players)) {
        return;
      }
      std::lock_guard lock(printing);
      std::cerr << "candyworks-balance: " << config.name << ": " << done << " / " << settings.players
                << " players\r" << std::flush;
    });
    std::cerr << "candyworks-balance: " << config.name << ": " << settings.players << " players x "
              << settings.days << " days in " << r.wallSeconds << " s ("
              << settings.players * settings.days / r.wallSeconds << " player-days/s)\n";
    int problems = 0;
    for (const PlayerResult& p : r.players) {
      if (!p.problem.empty() && problems++ < 3) {
        std::cerr << "candyworks-balance: player " << p.seed << " stopped: " << p.problem << '\n';
      }
    }
    const std::string stem = fileStem(config.name);
    writeFileAtomically(o.out / (stem + ".csv"), sessionsCsv(r));
    writeFileAtomically(o.out / (stem + "-unlocks.csv"), unlocksCsv(r));
    runs.push_back(std::move(r));
  }
  std::string summary = summaryJson(runs, settings);
  if (sweep) {
    nlohmann::json withSweep = nlohmann::json::parse(summary);
    withSweep["sweep"] = {{"field", sweep->field},
                          {"scale", sweep->geometric ? "geometric" : "linear"},
                          {"values", sweep->values()},
                          {"measures", o.sweepMeasures}};
    summary = withSweep.dump(2) + "\n";
  }
  writeFileAtomically(o.out / "summary.json", summary);
  std::cerr << "candyworks-balance: wrote " << o.out.string() << "/\n";

  if (o.plots) {
    const std::filesystem::path script = reportScript();
    if (script.empty()) {
      std::cerr << "candyworks-balance: the report script balance_report.py is not installed; CSVs only\n";
      return 1;
    }
    const int status = drawReport(script, o.out);
    if (status != 0) {
      std::cerr << "candyworks-balance: the report script failed (python3 with matplotlib is needed: "
                   "scripts/install-deps.sh); the CSVs and summary.json are written\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    if (options.calibrate > 0) {
      return calibrate(options);
    }
    return run(options);
  } catch (const UsageError& e) {
    std::cerr << "candyworks-balance: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "candyworks-balance: " << e.what() << '\n';
    return 1;
  }
}
