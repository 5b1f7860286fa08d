// candyworks-balance: seeded players through the real game scene at a simulated clock, so a
// designer sees what a tuning change does to a player's first hour, day and month in seconds.
// See docs/balance.md.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/command_line.h"
#include "player.h"
#include "run.h"
#include "skill.h"
#include "sweep.h"

// POSIX leaves this declaration to the program. drawReport hands it to posix_spawnp so that
// python3 inherits the environment.
extern char** environ;

namespace {

using namespace balance;

// What the command line can set, with the defaults that hold when a flag is absent. `run` goes on
// to the simulation, and the other members steer what happens around it.
struct Options {
  RunSettings run;
  std::vector<std::string> configFiles;
  std::filesystem::path out = "balance-report";
  bool plots = true;
  std::optional<std::string> table;
  std::optional<std::string> script;
  std::optional<std::filesystem::path> compareWith;  // a folder `candyworks-cloud report` wrote
  // 0 means no calibration was asked for; the flag itself accepts nothing below 1.
  int calibrate = 0;
  std::optional<std::string> calibrationOut;
  std::string skill = "bot";
  std::optional<std::string> sweep;
  bool geometric = false;
  std::optional<std::string> sweepMeasuresText;  // as given; read into sweepMeasures after the flags
  std::vector<std::string> sweepMeasures = {"unlock:3", "level", "coins"};
  bool help = false;
};

// A mistake in how the program was called. main gives it exit status 2, while other errors end in
// 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Any word other than "bot" and "sampled" is taken as a table's file name: "games.json" gives
// Sampled with table set to "games.json". Both fields are written each time, so a later
// --candy-games fully replaces an earlier one. The file is not opened until run().
bool parseCandyGames(Options& o, const std::string& mode, std::string* why) {
  if (mode.empty()) {
    *why = "expects a value";
    return false;
  }
  o.run.candyGames = mode == "bot" ? CandyGameMode::Bot : CandyGameMode::Sampled;
  o.table = mode == "bot" || mode == "sampled" ? std::nullopt : std::optional<std::string>(mode);
  return true;
}

// Refuses an unknown name while the flags are read, because calibrate() dereferences what
// findSkill returns without another test.
bool parseSkill(Options& o, const std::string& name, std::string* why) {
  if (findSkill(name) == nullptr) {
    *why = "expects bot, expert, casual or newcomer, got \"" + name + "\"";
    return false;
  }
  o.skill = name;
  return true;
}

// Accepts whatever it is given and only stores it; parse() does the reading once the flags are
// through.
bool keepSweepMeasures(Options& o, const std::string& list, std::string*) {
  o.sweepMeasuresText = list;
  return true;
}

// Setters write through member pointers, with nested() reaching into RunSettings. The rows that
// end in a braced pair name their value and the reader function above that handles it. The second
// entry is nullptr in each row, so no environment variable sets an option here. Defaults quoted in
// the help are plain text and have to be kept in step with the initial values by hand.
const std::vector<platform::Flag<Options>>& flags() {
  using platform::nested;
  static const std::vector<platform::Flag<Options>> kFlags = {
      {"--days", nullptr, "simulated days per player (default 30; fractions allowed)",
       platform::real(nested(&Options::run, &RunSettings::days), 0.01, 3650, "N")},
      {"--players", nullptr, "players per configuration (default 100)",
       platform::integer(nested(&Options::run, &RunSettings::players), 1, 1'000'000)},
      {"--seed", nullptr, "the first player's seed; player p has seed S + p (default 1)",
       platform::integer(nested(&Options::run, &RunSettings::firstSeed), 0, 9'000'000'000'000'000, "S")},
      {"--threads", nullptr, "worker threads (default: one a core)",
       platform::integer(nested(&Options::run, &RunSettings::threads), 1, 1024)},
      {"--config", nullptr,
       "a strategy and tuning file (JSON); give it twice or more to compare; default: today's game with the "
       "default strategy",
       platform::appendTo(&Options::configFiles, "FILE")},
      {"--out", nullptr, "output folder (default balance-report)", platform::text(&Options::out, "DIR")},
      {"--frame-step", nullptr,
       "the longest frame in a session, in seconds (default 1); a frame is cut short where a countdown of "
       "the "
       "game runs out, so that it does so on the frame it would at --frame-rate",
       platform::real(nested(&Options::run, &RunSettings::frameSeconds), 1.0 / 240, 5, "S")},
      {"--frame-rate", nullptr,
       "the frame rate modelled (default 60); 0: every frame --frame-step long, as a game running at that "
       "step would see it",
       platform::integer(nested(&Options::run, &RunSettings::frameRate), 0, 240, "HZ")},
      {"--candy-games",
       nullptr,
       "\"sampled\" (default: drawn from the built-in recorded bot games), \"bot\" (every game played by the "
       "physics bot: slow), or a table FILE",
       {"MODE", parseCandyGames}},
      {"--sweep", nullptr,
       "one configuration per value of the field, FROM to TO in STEPS values, over the --config given (at "
       "most one) or today's game; the report plots the chosen measures against the value",
       platform::text(&Options::sweep, "tuning.FIELD[INDEX]=FROM..TO:STEPS")},
      {"--sweep-scale", nullptr,
       "\"linear\" (default) or \"geometric\" (each value a constant factor on the last)",
       platform::oneOf(&Options::geometric, {{"linear", false}, {"geometric", true}}, "SCALE")},
      {"--sweep-measures",
       nullptr,
       "what the sweep plots, comma-separated (default unlock:3,level,coins): unlock:N, unlock-played:N "
       "(median calendar or played hours to unlock level N), level, coins, income (medians at the end), "
       "energy-wait",
       {"M", keepSweepMeasures}},
      {"--no-plots", nullptr, "write the CSVs and summary.json only",
       platform::setTo(&Options::plots, false)},
      {"--compare-with", nullptr,
       "also draw compare.png: this run beside what real players did, as `candyworks-cloud report --out DIR` "
       "wrote it (each configuration beside the variant of the same name)",
       platform::text(&Options::compareWith, "DIR")},
      {"--script", nullptr,
       "also write the automation driver's commands that replay the first player of the first configuration "
       "(fill rate 0 or 1 only)",
       platform::text(&Options::script, "FILE")},
      {"--calibrate", nullptr,
       "play N candy games with the physics bot and print the table (JSON) to standard output or to "
       "--calibration-out FILE; nothing else runs",
       platform::integer(&Options::calibrate, 1, 100'000)},
      {"--calibration-out", nullptr, "where --calibrate writes its table",
       platform::text(&Options::calibrationOut, "FILE")},
      {"--skill",
       nullptr,
       "the skill profile --calibrate plays at: bot (default), expert, casual, newcomer",
       {"NAME", parseSkill}},
  };
  return kFlags;
}

std::string usage() {
  return platform::commandLineHelp(
      {"usage: candyworks-balance [--FLAG VALUE]...",
       "Runs seeded players through the game's own economy at a simulated clock and writes, into the\n"
       "output folder, a CSV per configuration and a report with plots."},
      flags());
}

// Turns the arguments into Options or throws UsageError. argv + 1 leaves out the program's own
// name.
Options parse(int argc, char** argv) {
  Options o;
  const platform::ParsedCommandLine parsed =
      platform::parseCommandLine(flags(), std::vector<std::string>(argv + 1, argv + argc), o);
  if (!parsed.ok) {
    throw UsageError(parsed.error);
  }
  o.help = parsed.help;
  // The measures' reader words its errors with the flag's name itself.
  if (o.sweepMeasuresText) {
    try {
      o.sweepMeasures = parseSweepMeasures(*o.sweepMeasuresText);
    } catch (const std::invalid_argument& e) {
      // Rethrown as a usage error, so that a bad list ends with status 2 like any other bad flag;
      // as an invalid_argument it would end with 1.
      throw UsageError(e.what());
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
  // An empty file gives an empty string here, which CandyGameTable::fromJson then refuses as
  // invalid JSON.
  text << in.rdbuf();
  return text.str();
}

// Simulates one player whose strategy leaves little but candy games, has the physics bot play
// them, and turns the games recorded in the result into a table. Of the run settings it takes the
// seed and the two frame settings; the days, players and config files given have no effect.
int calibrate(const Options& o) {
  PlayerSettings settings;
  settings.seed = o.run.firstSeed;
  // A generous limit, the most --days accepts, so that the count of games in stopAfterBotGames is
  // what should end the run.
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
  // One session of 14 * 60 = 840 minutes a day, with jitter at 0 so that its length is not varied.
  config.strategy.sessionMinutes = 14 * 60;
  config.strategy.jitter = 0;
  config.strategy.adFillRate = 0;
  config.strategy.skill = o.skill;
  // Only a pointer is passed, so `config` has to live until simulatePlayer returns.
  settings.config = &config;
  const PlayerResult result = simulatePlayer(settings);
  // A run that stopped on a problem writes no table, rather than one with fewer games than asked
  // for.
  if (!result.problem.empty()) {
    std::cerr << "candyworks-balance: calibration stopped: " << result.problem << '\n';
    return 1;
  }
  CandyGameTable table;
  table.games = result.botGames;
  std::ostringstream how;
  const SkillProfile& skill = *findSkill(o.skill);
  how << table.games.size() << " games by the demo's physics bot, fixed 1/60 s step, seed " << settings.seed;
  // The default profile needs no mention. Any other is spelled out with its numbers, so the table
  // itself tells how its games were played.
  if (skill.name != "bot") {
    how << ", skill " << skill.name << " (reaction " << skill.reactionSeconds << " s, aim error "
        << skill.aimNoise << " of the screen width lasting " << skill.noiseSeconds << " s)";
  }
  table.measuredWith = how.str();
  // Goes to standard error because standard output may carry the table: redirected to a file, that
  // holds nothing but the JSON.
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

// Returns the first script that exists. A program at /opt/x/bin/tool looks in
// /opt/x/share/candyworks first, so a moved installation uses its own copy, and then at two paths
// fixed at build time. An empty path means none was found, which run() reports.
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
int drawReport(const std::filesystem::path& script, const std::filesystem::path& out,
               const std::optional<std::filesystem::path>& real) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python, script.string(), out.string()};
  if (real) {
    args.insert(args.end(), {"--compare-with", real->string()});
  }
  // posix_spawnp wants an array of char pointers ending in a null. These point into the strings of
  // `args`, which must therefore not be changed or destroyed before the spawn.
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns an error number directly instead of setting errno; anything but 0 means that no
  // process was started.
  if (posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  // Waits until the drawing is done, both for its exit status and so that no zombie process is
  // left.
  if (waitpid(pid, &status, 0) < 0) {
    return -1;
  }
  // A script ended by a signal has no exit status and counts as -1, which the caller treats as a
  // failure like any other non-zero value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Option conflicts, config files, the sweep and the game table are dealt with before the output
// folder is created, so a mistake in them leaves nothing on disk and costs no simulation time.
// Then come the optional driver script, the players of each configuration with their CSVs, the
// summary, and last the plots, which are drawn from the written folder.
int run(const Options& o) {
  if (o.compareWith) {
    if (!o.plots) {
      throw UsageError("--compare-with draws a figure: it cannot go with --no-plots");
    }
    // Checked now rather than by the report script, which would only miss the file after the whole
    // simulation.
    if (!std::filesystem::exists(*o.compareWith / "real.json")) {
      throw UsageError("--compare-with " + o.compareWith->string() +
                       ": no real.json there (candyworks-cloud report --out DIR writes it)");
    }
  }
  std::vector<Config> configs;
  for (const std::string& file : o.configFiles) {
    configs.push_back(Config::load(file));
  }
  // With no file given, a default-built Config stands for today's game.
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
    // A copy, not a reference: the clear() below destroys the element it comes from.
    const Config base = configs.front();
    configs.clear();
    for (const double v : sweep->values()) {
      configs.push_back(sweep->apply(base, v));
    }
  }
  // The names become file names, so two configurations with the same stem would overwrite each
  // other's CSVs. Stems are compared because different names might still share one. Two
  // configurations both named "today" end up as "today" and "today-2".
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
    // Points into the local `table`, which stays alive until run() returns and so outlasts the
    // simulations.
    settings.table = &*table;
  }

  std::error_code ec;
  // A folder that already exists is not an error, so a second run can write into the same one.
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    throw std::runtime_error(o.out.string() + ": " + ec.message());
  }

  if (o.script) {
    const double fill = configs.front().strategy.adFillRate;
    // Only a warning: the script is still written, but a replay may differ from the simulated
    // player.
    if (fill > 0 && fill < 1) {
      std::cerr << "candyworks-balance: the script replays exactly only with adFillRate 0 or 1 (the driver's "
                   "ads fill or do not); this one has "
                << fill << '\n';
    }
    std::ostringstream script;
    // Simulates the first player once more, apart from the runs below, with the same seed and
    // settings and a stream that collects the commands.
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
    // Guards the progress line, as the callback may come from more than one worker thread.
    std::mutex printing;
    // About ten reports a configuration: 250 players give one every 25. With fewer than 10 players
    // the division gives 0, and max() keeps the remainder below from dividing by it.
    const int every = std::max(1, settings.players / 10);
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    RunResult r = runPlayers(config, settings, [&](int done) {
      // Without a terminal nothing is printed, since a log would collect the lines that "\r" is
      // meant to overwrite. The last player is reported even when the total is no multiple of
      // `every`.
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
      // The counter moves only for players that stopped with a problem, so the first three are
      // shown and the rest of a possibly long list is not.
      if (!p.problem.empty() && problems++ < 3) {
        std::cerr << "candyworks-balance: player " << p.seed << " stopped: " << p.problem << '\n';
      }
    }
    const std::string stem = fileStem(config.name);
    // Written as soon as the configuration is done, so its results are kept if a later one fails.
    writeFileAtomically(o.out / (stem + ".csv"), sessionsCsv(r));
    writeFileAtomically(o.out / (stem + "-unlocks.csv"), unlocksCsv(r));
    // `r` is moved from here, so whatever reads it has to come before.
    runs.push_back(std::move(r));
  }
  std::string summary = summaryJson(runs, settings);
  if (sweep) {
    // The summary is parsed again to add the "sweep" member, from which a reader learns which
    // field varied, over what values and which measures to plot.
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
      // The data is complete at this point, yet the status is 1, so that a calling script notices
      // the missing plots.
      return 1;
    }
    const int status = drawReport(script, o.out, o.compareWith);
    if (status != 0) {
      std::cerr << "candyworks-balance: the report script failed (python3 with matplotlib is needed: "
                   "scripts/install-deps.sh); the CSVs and summary.json are written\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Decides between help, calibration and a normal run, and turns exceptions into one line on
// standard error. UsageError has to be caught first: it is a std::exception too, and the general
// handler would give it status 1.
int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    if (options.help) {
      std::cout << usage();
      return 0;
    }
    // Calibration takes precedence: given along with other flags such as --sweep or --script, it
    // runs alone and they are ignored.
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
