// Every tuning the settings file accepts is one the game can run: random tunings drawn from the
// accepted ranges (their ends included) go through the real game scene's start-up with the
// catch-up for the time away (energy below the cap, countdowns part run), a session of play and
// the save at a pause, then a start-up from what was saved, and a simulated player's sessions:
// no crash, no undefined behaviour (the test build checks) and nothing the next start-up cannot
// load.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "../game/support/scene_fixture.h"
#include "config.h"
#include "player.h"
#include "tuning.h"

namespace balance {
namespace {

using json = nlohmann::json;

// A value within [lowest, highest]: one of the ends a third of the time, otherwise spread evenly
// over the orders of magnitude (the ranges span up to 300 of them).
double draw(const TuningRange& r, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double pick = unit(random);
  double value = 0;
  if (pick < 1.0 / 6) {
    value = r.lowest;
  } else if (pick < 1.0 / 3) {
    value = r.highest;
  } else {
    const double from = std::log(std::max(r.lowest, 1e-3)), to = std::log(r.highest);
    value = std::clamp(std::exp(from + (to - from) * unit(random)), r.lowest, r.highest);
  }
  return r.whole ? std::clamp(std::round(value), std::ceil(r.lowest), std::floor(r.highest)) : value;
}

json randomTuning(std::mt19937_64& random) {
  json tuning = json::object();
  json chest = json::object();
  for (const TuningRange& r : tuningRanges()) {
    const std::string name = r.name;
    json value;
    if (name == "chest.bands") {
      for (int type = 0; type < 3; ++type) {
        json row = json::array();
        for (int band = 0; band < 3; ++band) {
          const double a = draw(r, random), b = draw(r, random);
          row.push_back({static_cast<long long>(std::min(a, b)), static_cast<long long>(std::max(a, b))});
        }
        value.push_back(row);
      }
    } else if (r.count > 1) {
      for (int i = 0; i < r.count; ++i) value.push_back(draw(r, random));
    } else {
      value = draw(r, random);
    }
    if (r.whole && value.is_number()) value = static_cast<long long>(value.get<double>());
    if (r.whole && value.is_array() && name != "chest.bands") {
      for (json& v : value) v = static_cast<long long>(v.get<double>());
    }
    if (name.rfind("chest.", 0) == 0) {
      chest[name.substr(6)] = value;
    } else {
      tuning[name] = value;
    }
  }
  // The rules that tie two fields together.
  if (tuning["freeGemHighest"] < tuning["freeGemLowest"])
    std::swap(tuning["freeGemHighest"], tuning["freeGemLowest"]);
  if (chest["thirdFrom"] <= chest["secondFrom"]) {
    chest["secondFrom"] = std::min<long long>(chest["secondFrom"].get<long long>(), 98);
    chest["thirdFrom"] = chest["secondFrom"].get<long long>() + 1;
  }
  tuning["chest"] = chest;
  return tuning;
}

// Seconds from `lowest` to `highest`, spread over the orders of magnitude.
std::int64_t seconds(std::mt19937_64& random, double lowest, double highest) {
  std::uniform_real_distribution<double> unit(std::log(lowest), std::log(highest));
  return static_cast<std::int64_t>(std::exp(unit(random)));
}

class TuningRangesTest : public game::testing::SceneFixture {
 protected:
  void call(const std::string& op, const json& args = json::array()) {
    std::string error;
    handler().operations().call(op, args, &error);  // refused operations are part of the game too
  }

  // A record saved a while ago, with energy below the cap and each countdown part run, then a
  // start-up that catches up the time away, a few minutes of play, the save of a pause, time away
  // again, and a second start-up from what was saved.
  void startPlaySaveAndStartAgain(const Tuning& tuning, std::mt19937_64& random) {
    useTuning(tuning);
    signIn();
    std::uniform_int_distribution<int> level(1, game::kLevelCount);
    std::uniform_int_distribution<int> energy(0, static_cast<int>(tuning.maxEnergy) - 1);
    std::uniform_int_distribution<std::int64_t> energyLeft(
        0, static_cast<std::int64_t>(std::ceil(tuning.energyRegenTime)));
    std::uniform_int_distribution<std::int64_t> gemLeft(
        0, static_cast<std::int64_t>(std::ceil(tuning.freeGemAdTime)));
    const std::int64_t away = seconds(random, 1, 1e7);
    const int levels = level(random);
    json upgrades = json::array();
    for (int i = 0; i < game::kLevelCount; ++i) upgrades.push_back(i < levels ? 1 : 0);
    putRecord(json{{"coin", 1e6},
                   {"candy", 1e6},
                   {"gem", 1000},
                   {"level", levels},
                   {"energy", energy(random)},
                   {"upgrades", upgrades},
                   {"lastOnline", clock.nowSeconds() - away},
                   {"lastEnergyTimer", energyLeft(random)},
                   {"lastGemAdTimer", gemLeft(random)}}
                  .dump());
    game::GameHandler& h = loadGame();
    for (int look = 0; look < 20; ++look) {
      for (int i = 0; i < levels; ++i) {
        call("transport", {i});
        call("upgrade", {i});
        call("boost", {i});
      }
      call("unlockLevel", {levels});
      call("toVideo");
      if (!h.isPlaying) call("play");
      if (h.isPlaying) {
        call("playerScore", {"Score"});
        call("gameOver");
      }
      frames(30, 0.5f);
      call("openChest");
      call("openChest");
    }
    engine().applicationPause(true);
    waitForCloud();
    clock.advance(static_cast<double>(seconds(random, 1, 1e6)));
    restartGame();
    EXPECT_TRUE(loadGame().recordLoaded());
    frames(10, 0.5f);
  }
};

TEST_F(TuningRangesTest, EveryAcceptedTuningRunsThroughStartUpPlayAndSave) {
  std::mt19937_64 random(20270102);
  for (int n = 0; n < 40; ++n) {
    const json file = {{"name", "random " + std::to_string(n)},
                       {"strategy", {{"sessionsPerDay", 6}, {"sessionMinutes", 3}, {"adFillRate", 1.0}}},
                       {"tuning", randomTuning(random)}};
    SCOPED_TRACE(file.dump());
    Config config;
    ASSERT_NO_THROW(config = Config::fromJson(file.dump(), "random.json"));
    startPlaySaveAndStartAgain(config.tuning, random);

    // And a simulated player's sessions, each start-up loading what the last pause saved.
    PlayerSettings settings;
    settings.seed = static_cast<std::uint64_t>(n) + 1;
    settings.days = 0.4;
    settings.frameSeconds = 0.5f;
    settings.config = &config;
    PlayerResult result;
    // The game's class-wide fields are one set per thread: each player gets a fresh one.
    std::thread([&] { result = simulatePlayer(settings); }).join();
    EXPECT_EQ(result.problem, "");
    EXPECT_GE(result.sessions.size(), 3u);
  }
}

}  // namespace
}  // namespace balance
