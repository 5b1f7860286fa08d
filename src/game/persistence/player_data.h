#pragma once
// The player's save record: the part of the economy that follows the player from device to
// device, kept as one JSON object per player in the cloud.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "game/levels.h"
#include "game/tuning.h"

namespace game {

// Upgrade count of each level, by level index.
using LevelUpgrades = PerLevel<float>;

// Receives one human-readable line; the engine's log can be plugged in here.
using LogSink = std::function<void(const std::string& line)>;

struct PlayerData {
  static constexpr int kLevelCount = game::kLevelCount;

  double coin = 0;
  double candy = 0;
  double gem = 0;
  float level = 1;                           // unlocked levels, 1 to kLevelCount
  float energy = EconomyTuning{}.maxEnergy;  // whole units, 0 to the tuning's maxEnergy
  // Held behind a shared pointer so records can be copied cheaply between the cloud client's
  // worker and the main thread; the game controller copies the counts in and out. Never null.
  std::shared_ptr<LevelUpgrades> upgrades;
  std::int64_t lastOnline = 0;       // moment of the last save (Unix seconds); 0 = never saved
  std::int64_t lastEnergyTimer = 0;  // seconds left on the energy countdown at that save
  std::int64_t lastGemAdTimer = 0;   // seconds left on the free-gem countdown at that save

  // The defaults above, with a new upgrade array [1, 0, ..., 0].
  PlayerData();
  // Stores every value; `upgrades` is shared with the caller. A null array is replaced by a
  // new default one, so the record never holds null.
  PlayerData(double coin, double candy, double gem, float level, float energy,
             std::shared_ptr<LevelUpgrades> upgrades, std::int64_t lastOnline, std::int64_t lastEnergyTimer,
             std::int64_t lastGemAdTimer);

  static LevelUpgrades defaultUpgrades() { return {1}; }  // level 0 once, the rest 0

  // The most upgrades level i can hold under `tuning` (game::maxUpgrades), and the bound on what
  // a level derives, as the record's checks use them.
  static int maxUpgrades(int level, const EconomyTuning& tuning = {});
  static constexpr double kMaxLevelAmount = game::kMaxLevelAmount;
  // The full lengths of the two countdowns the record resumes (one unit of energy, the free gem),
  // in whole seconds, as `tuning` sets them.
  static std::int64_t energyCountdownSeconds(const EconomyTuning& tuning = {});
  static std::int64_t freeGemCountdownSeconds(const EconomyTuning& tuning = {});

  // One JSON object, members in declaration order. Doubles are written so they read back
  // exactly; non-finite amounts, which JSON cannot hold, are written as the nearest finite value
  // (NaN as 0) so the record stays readable.
  std::string toJson() const;

  // How a read went: clean, mended (some member was unusable and was normalised or defaulted),
  // or not a record at all (invalid JSON or not an object: every field at its default).
  enum class ReadStatus { Clean, Normalised, Unreadable };
  struct ReadResult;

  // Reads a record from text that may come from anywhere: members matched by name in any
  // order, any JSON number form, missing members at their defaults, unknown members ignored.
  // Whatever the text, the result is within the ranges `tuning` gives the game (level 1 to
  // kLevelCount and whole, energy 0 to maxEnergy and whole, one whole upgrade count a level
  // within maxUpgrades, countdowns within their full length, nothing negative or non-finite), so
  // no later loop or index over the levels can go astray. `problem` says what was mended.
  static ReadResult readJson(std::string_view text, const EconomyTuning& tuning = {});

  // readJson's record, with one line to `log` (standard error when empty) if anything had to
  // be mended.
  static PlayerData fromJson(std::string_view text, const LogSink& log = {},
                             const EconomyTuning& tuning = {});
};

struct PlayerData::ReadResult {
  PlayerData record;
  ReadStatus status = ReadStatus::Clean;
  std::string problem;  // empty when Clean
};

}  // namespace game
