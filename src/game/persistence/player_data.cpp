#include "game/persistence/player_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "game/persistence/decimal_text.h"

namespace game {
namespace {

using Json = nlohmann::json;

constexpr float kMinLevel = 1;
constexpr float kMaxLevel = PlayerData::kLevelCount;

// A float as the shortest decimal that reads back as the same float, so 1.1f is written 1.1
// and not 1.100000023841858. Non-finite values become the nearest finite one (NaN: 0).
double floatForJson(float value) {
  if (std::isnan(value)) {
    return 0.0;
  }
  if (std::isinf(value)) {
    value = std::copysign(std::numeric_limits<float>::max(), value);
  }
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double widened = value;
  std::from_chars(buffer, written.ptr, widened);
  return widened;
}

double doubleForJson(double value) {
  if (std::isnan(value)) {
    return 0.0;
  }
  if (std::isinf(value)) {
    return std::copysign(std::numeric_limits<double>::max(), value);
  }
  return value;
}

// Collects what a read had to mend, for the single log line.
class Repairs {
 public:
  void note(std::string text) { notes_.push_back(std::move(text)); }
  bool empty() const { return notes_.empty(); }
  std::string joined() const {
    std::string line;
    for (const std::string& text : notes_) {
      if (!line.empty()) {
        line += "; ";
      }
      line += text;
    }
    return line;
  }

 private:
  std::vector<std::string> notes_;
};

// Numbers are echoed; anything else only by its kind, so no outside text reaches the log.
std::string describe(const Json& value) {
  return value.is_number() ? defaultDecimalText(value.get<double>()) : std::string(value.type_name());
}

// The member `name` when it is there and a number; a member of another kind is noted and left
// out, so the field keeps the value `kept` names.
const Json* numberMember(const Json& record, const char* name, double kept, Repairs& repairs) {
  const auto member = record.find(name);
  if (member == record.end()) {
    return nullptr;
  }
  if (!member->is_number()) {
    repairs.note(std::string(name) + " is " + member->type_name() + ", kept " + defaultDecimalText(kept));
    return nullptr;
  }
  return &*member;
}

// An amount that can only grow from zero: coin, candy, gem.
void readAmount(const Json& record, const char* name, double& field, Repairs& repairs) {
  const Json* member = numberMember(record, name, field, repairs);
  if (member == nullptr) {
    return;
  }
  const double value = member->get<double>();
  if (!std::isfinite(value) || value < 0) {
    repairs.note(std::string(name) + " " + describe(*member) + " -> 0");
    field = 0;
    return;
  }
  field = value;
}

// A whole count within [low, high]: level and energy. Out of range goes to the nearest bound,
// a fraction to the nearest whole number.
void readCount(const Json& record, const char* name, float low, float high, float& field, Repairs& repairs) {
  const Json* member = numberMember(record, name, field, repairs);
  if (member == nullptr) {
    return;
  }
  const double value = member->get<double>();
  const double mended = std::isnan(value) ? field : std::fmin(high, std::fmax(low, std::round(value)));
  if (mended != value) {
    repairs.note(std::string(name) + " " + describe(*member) + " -> " + defaultDecimalText(mended));
  }
  field = static_cast<float>(mended);
}

// A save stamp or remaining duration: a whole, non-negative number of seconds. Fractions are
// truncated toward zero silently (any JSON number form is accepted); values outside the 64-bit
// range or below zero become 0, which the economy treats as "nothing to resume". A countdown
// never has more left than its full length `most`.
void readSeconds(const Json& record, const char* name, std::int64_t& field, Repairs& repairs,
                 std::int64_t most = std::numeric_limits<std::int64_t>::max()) {
  const auto member = record.find(name);
  if (member == record.end()) {
    return;
  }
  std::int64_t value = 0;
  bool usable = true;
  if (member->is_number_integer() && !member->is_number_unsigned()) {
    value = member->get<std::int64_t>();
  } else if (member->is_number_unsigned()) {
    const auto unsignedValue = member->get<std::uint64_t>();
    usable = unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (usable) {
      value = static_cast<std::int64_t>(unsignedValue);
    }
  } else if (member->is_number_float()) {
    const double number = std::trunc(member->get<double>());
    // 2^63 itself is out of range; -2^63 is the lowest value.
    usable = std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0;
    if (usable) {
      value = static_cast<std::int64_t>(number);
    }
  } else {
    repairs.note(std::string(name) + " is " + member->type_name() + ", kept " + std::to_string(field));
    return;
  }
  if (!usable || value < 0) {
    repairs.note(std::string(name) + " " + describe(*member) + " -> 0");
    value = 0;
  } else if (value > most) {
    repairs.note(std::string(name) + " " + describe(*member) + " -> " + std::to_string(most));
    value = most;
  }
  field = value;
}

void readUpgrades(const Json& record, const EconomyTuning& tuning, LevelUpgrades& upgrades,
                  Repairs& repairs) {
  const auto member = record.find("upgrades");
  if (member == record.end()) {
    return;
  }
  if (!member->is_array()) {
    repairs.note(std::string("upgrades is ") + member->type_name() + ", kept the defaults");
    return;
  }
  if (member->size() > upgrades.size()) {
    repairs.note("upgrades has " + std::to_string(member->size()) + " entries, kept the first " +
                 std::to_string(upgrades.size()));
  } else if (member->size() < upgrades.size()) {
    repairs.note("upgrades has " + std::to_string(member->size()) + " entries, the rest at their defaults");
  }
  const std::size_t count = std::min(member->size(), upgrades.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Json& entry = (*member)[i];
    const std::string label = "upgrades[" + std::to_string(i) + "]";
    if (!entry.is_number()) {
      repairs.note(label + " is " + entry.type_name() + ", kept " + defaultDecimalText(upgrades[i]));
      continue;
    }
    const double value = entry.get<double>();
    if (!(value >= 0)) {
      repairs.note(label + " " + describe(entry) + " -> 0");
      upgrades[i] = 0;
      continue;
    }
    // Upgrades are bought one at a time: a fraction is damage, and a count past what the level
    // can hold would take its figures (and soon the balance) to infinity.
    const double mended = std::fmin(static_cast<double>(PlayerData::maxUpgrades(static_cast<int>(i), tuning)),
                                    std::round(value));
    if (mended != value) {
      repairs.note(label + " " + describe(entry) + " -> " + defaultDecimalText(mended));
    }
    upgrades[i] = static_cast<float>(mended);
  }
  // Level 0 is unlocked from the start with one upgrade, and play only ever adds to it.
  if (upgrades[0] < 1) {
    repairs.note("upgrades[0] " + defaultDecimalText(upgrades[0]) + " -> 1");
    upgrades[0] = 1;
  }
}

}  // namespace

int PlayerData::maxUpgrades(int level, const EconomyTuning& tuning) {
  return game::maxUpgrades(tuning, level);
}

PlayerData::PlayerData() : upgrades(std::make_shared<LevelUpgrades>(defaultUpgrades())) {}

PlayerData::PlayerData(double coin, double candy, double gem, float level, float energy,
                       std::shared_ptr<LevelUpgrades> upgrades, std::int64_t lastOnline,
                       std::int64_t lastEnergyTimer, std::int64_t lastGemAdTimer)
    : coin(coin),
      candy(candy),
      gem(gem),
      level(level),
      energy(energy),
      upgrades(upgrades ? std::move(upgrades) : std::make_shared<LevelUpgrades>(defaultUpgrades())),
      lastOnline(lastOnline),
      lastEnergyTimer(lastEnergyTimer),
      lastGemAdTimer(lastGemAdTimer) {}

std::string PlayerData::toJson() const {
  nlohmann::ordered_json counts = nlohmann::ordered_json::array();
  const LevelUpgrades& shown = upgrades ? *upgrades : defaultUpgrades();
  for (float count : shown) {
    counts.push_back(floatForJson(count));
  }

  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["coin"] = doubleForJson(coin);
  record["candy"] = doubleForJson(candy);
  record["gem"] = doubleForJson(gem);
  record["level"] = floatForJson(level);
  record["energy"] = floatForJson(energy);
  record["upgrades"] = std::move(counts);
  record["lastOnline"] = lastOnline;
  record["lastEnergyTimer"] = lastEnergyTimer;
  record["lastGemAdTimer"] = lastGemAdTimer;
  return record.dump();
}

std::int64_t PlayerData::energyCountdownSeconds(const EconomyTuning& tuning) {
  return static_cast<std::int64_t>(std::ceil(tuning.energyRegenTime));
}

std::int64_t PlayerData::freeGemCountdownSeconds(const EconomyTuning& tuning) {
  return static_cast<std::int64_t>(std::ceil(tuning.freeGemAdTime));
}

PlayerData::ReadResult PlayerData::readJson(std::string_view text, const EconomyTuning& tuning) {
  ReadResult result;
  Json record;
  try {
    record = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    result.status = ReadStatus::Unreadable;
    result.problem = "is not valid JSON (error at byte " + std::to_string(error.byte) + ")";
    return result;
  } catch (const Json::exception&) {
    result.status = ReadStatus::Unreadable;
    result.problem = "holds a number beyond the range of a double";
    return result;
  }
  if (!record.is_object()) {
    result.status = ReadStatus::Unreadable;
    result.problem = std::string("is a JSON ") + record.type_name() + " value, not an object";
    return result;
  }

  PlayerData& data = result.record;
  Repairs repairs;
  readAmount(record, "coin", data.coin, repairs);
  readAmount(record, "candy", data.candy, repairs);
  readAmount(record, "gem", data.gem, repairs);
  readCount(record, "level", kMinLevel, kMaxLevel, data.level, repairs);
  readCount(record, "energy", 0, tuning.maxEnergy, data.energy, repairs);
  readUpgrades(record, tuning, *data.upgrades, repairs);
  readSeconds(record, "lastOnline", data.lastOnline, repairs);
  readSeconds(record, "lastEnergyTimer", data.lastEnergyTimer, repairs, energyCountdownSeconds(tuning));
  readSeconds(record, "lastGemAdTimer", data.lastGemAdTimer, repairs, freeGemCountdownSeconds(tuning));
  if (!repairs.empty()) {
    result.status = ReadStatus::Normalised;
    result.problem = repairs.joined();
  }
  return result;
}

PlayerData PlayerData::fromJson(std::string_view text, const LogSink& log, const EconomyTuning& tuning) {
  ReadResult result = readJson(text, tuning);
  if (result.status != ReadStatus::Clean) {
    const std::string line = result.status == ReadStatus::Unreadable
                                 ? "player record " + result.problem + "; every field left at its default"
                                 : "player record mended: " + result.problem;
    if (log) {
      log(line);
    } else {
      std::cerr << line << '\n';
    }
  }
  return std::move(result.record);
}

}  // namespace game
