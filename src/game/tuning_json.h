#pragma once
// The economy's tuning as JSON: reading a hand-written or published file with errors a designer
// or an operator can act on, and writing the struct back out. Every failure names the field by
// its path ("levelPrices[2]", "variants[1].tuning.tripTimes[0]") and says why, and a field the
// reader does not know is an error too, so a typo never silently means "today's value".
//
// The balance tool reads its settings files with these, the cloud's publish command checks a
// file with them before the service serves it, and the game checks what the service sends before
// a session plays with it: all three accept and refuse the same files with the same words.
//
// A tuning document is one of two shapes:
//   {"levelPrices": [...], "tripTimes": [...], ...}      the same tuning for every player
//   {"experiment": "level3-price",
//    "variants": [{"name": "today", "share": 0.9, "tuning": {}},
//                 {"name": "cheaper-level-3", "share": 0.1, "tuning": {"levelPrices": [...]}}]}
// Each tuning is read over today's values, so `{}` is today's game. The shares are from 0 to 1
// and add up to 1; a player's variant is variantFor() below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/tuning.h"

namespace game {

// A file or document that cannot be used. what() is one line: "FIELD: why", with "FILE: " in
// front once the reader of a file adds it.
struct TuningError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One JSON object of the file. Each getter leaves the target as it is when the key is absent.
class JsonFields {
 public:
  JsonFields(const nlohmann::json& object, std::string path);

  void number(const char* key, double& target, double min, double max);
  // A float target is checked against the bounds as written (0.1, not the float nearest it).
  void number(const char* key, float& target, double min, double max);
  void whole(const char* key, int& target, int min, int max);
  void flag(const char* key, bool& target);
  void text(const char* key, std::string& target, const std::vector<std::string>& allowed = {});
  // An array of exactly `size` numbers from min to max.
  template <class T, std::size_t N>
  void numbers(const char* key, std::array<T, N>& target, double min, double max);
  // A nested object; absent gives an empty one.
  JsonFields object(const char* key);

  // The raw value at `key` (null when absent), for shapes the getters above do not cover.
  const nlohmann::json* raw(const char* key) { return find(key); }

  // Fails on the first key no getter asked for.
  void rejectUnknown() const;

  [[noreturn]] void fail(const std::string& key, const std::string& why) const;
  std::string pathOf(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
  bool has(const char* key) const;

 private:
  const nlohmann::json* find(const char* key);
  double numberAt(const nlohmann::json& value, const std::string& where, double min, double max) const;

  const nlohmann::json& object_;
  std::string path_;
  std::set<std::string> seen_;
};

template <class T, std::size_t N>
void JsonFields::numbers(const char* key, std::array<T, N>& target, double min, double max) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  if (!value->is_array() || value->size() != N) {
    fail(key, "must be an array of " + std::to_string(N) + " numbers");
  }
  std::array<T, N> read{};
  for (std::size_t i = 0; i < N; ++i) {
    read[i] = static_cast<T>(numberAt((*value)[i], pathOf(key) + "[" + std::to_string(i) + "]", min, max));
  }
  target = read;
}

// A short, bounded rendering of a JSON value for messages.
std::string shortJson(const nlohmann::json& value);

// What a tuning file accepts for one field. The reader checks every field against this table and
// nothing else, so every tuning it accepts can be drawn from it (a test plays random ones through
// the game).
struct TuningRange {
  const char* name = "";  // as in the file; a chest field as "chest.secondFrom"
  double lowest = 0;
  double highest = 0;
  bool whole = false;  // whole numbers only
  int count = 1;       // an array's length, 1 for a single number
};
const std::vector<TuningRange>& tuningRanges();

// Also true of an accepted tuning: freeGemHighest >= freeGemLowest, chest.thirdFrom >
// chest.secondFrom, and each chest band's lowest <= highest ("chest.bands": three types of three
// [lowest, highest] pairs, each number within the range).

// Reads the members present in `fields` over `tuning`; throws TuningError naming the field.
void readTuning(JsonFields& fields, EconomyTuning& tuning);

// Every field of `tuning` by the names readTuning reads: reading it back gives the same values.
nlohmann::json tuningToJson(const EconomyTuning& tuning);

// One variant of a document: the whole document when it names no experiment.
struct TuningVariant {
  std::string name;
  double share = 1;
  EconomyTuning tuning;
};

struct TuningDocument {
  std::string experiment;               // empty: one tuning for every player
  std::vector<TuningVariant> variants;  // at least one; the shares add up to 1
};

// Reads a document of either shape; throws TuningError naming the field.
TuningDocument readTuningDocument(const nlohmann::json& document);
// The same from text; TuningError's message starts with "SOURCE: " (a file name, "the service").
TuningDocument parseTuningDocument(std::string_view text, const std::string& source);
// Parses JSON text, or throws TuningError "SOURCE: not valid JSON: parse error at line L, ...".
nlohmann::json parseJsonText(std::string_view text, const std::string& source);

// Where a player falls in an experiment, a fraction in [0, 1): the 64-bit FNV-1a hash of the
// experiment's name, a newline and the uid (their UTF-8 bytes), then mixed
//   h ^= h >> 33; h *= 0xff51afd7ed558ccd; h ^= h >> 33; h *= 0xc4ceb9fe1a85ec53; h ^= h >> 33
// and its top 53 bits taken as the fraction (h >> 11) / 2^53. Anything that must agree with the
// game on a player's variant (a report, a test) computes it this way.
double experimentPoint(std::string_view experiment, std::string_view uid);
// The index of the player's variant: the first whose running total of shares (in the document's
// order) is above experimentPoint; the last one with a share above 0 when rounding leaves the
// total a hair under the point. The same uid always gets the same variant of an experiment.
std::size_t variantFor(const TuningDocument& document, std::string_view uid);

}  // namespace game
