/*
 * Reads tuning JSON into EconomyTuning values under strict checks, writes them back out, and
 * places a player in one variant of an experiment. Text passes through parseJsonText to
 * readTuningDocument, which tells the plain shape from the experiment shape; both lead to
 * readTuning, run once per tuning. Every JSON object is wrapped in a JsonFields that records the
 * keys its getters look up, so rejectUnknown must come after the last getter call for that object.
 * The limits come from the tuningRanges table by field name, so a new field needs an entry there
 * as well as a read and a line in tuningToJson. A refused value ends the read with a TuningError.
 */
#include "game/tuning_json.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace game {

// Text longer than 40 bytes keeps its first 37 and gains three dots, so the result never passes
// 40.
std::string shortJson(const nlohmann::json& value) {
  std::string text = value.dump();
  if (text.size() > 40) {
    text = text.substr(0, 37) + "...";
  }
  return text;
}

namespace {

// Six significant digits in the stream's default format keep the widest limits readable in a
// message: 86400 stays "86400" and 1e300 becomes "1e+300", where std::to_string would spell out
// some 300 digits.
std::string numberText(double d) {
  std::ostringstream s;
  s.precision(6);
  s << d;
  return s.str();
}

}  // namespace

// Keeps a reference to the object, not a copy, so the JSON must outlive this reader. The check
// here lets the getters assume an object. An empty path means the top level, which has no name to
// report.
JsonFields::JsonFields(const nlohmann::json& object, std::string path)
    : object_(object), path_(std::move(path)) {
  if (!object_.is_object()) {
    throw TuningError((path_.empty() ? std::string("the file") : path_) + ": must be a JSON object, got " +
                      shortJson(object_));
  }
}

void JsonFields::fail(const std::string& key, const std::string& why) const {
  throw TuningError(pathOf(key) + ": " + why);
}

// Unlike find, this does not mark the key as seen: a key that is only tested with has() is still
// refused by rejectUnknown.
bool JsonFields::has(const char* key) const {
  return object_.contains(key);
}

// The key is recorded even when it is absent, since the record means "the reader knows this name".
// The getters all look their key up here, which is what makes rejectUnknown work.
const nlohmann::json* JsonFields::find(const char* key) {
  seen_.insert(key);
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

double JsonFields::numberAt(const nlohmann::json& value, const std::string& where, double min,
                            double max) const {
  if (!value.is_number()) {
    throw TuningError(where + ": must be a number, got " + shortJson(value));
  }
  const double d = value.get<double>();
  // Both limits are themselves allowed. NaN would pass the two comparisons, as each is false for
  // it, so the finite check is needed too.
  if (!std::isfinite(d) || d < min || d > max) {
    throw TuningError(where + ": must be from " + numberText(min) + " to " + numberText(max) + ", got " +
                      shortJson(value));
  }
  return d;
}

void JsonFields::number(const char* key, double& target, double min, double max) {
  if (const nlohmann::json* value = find(key)) {
    target = numberAt(*value, pathOf(key), min, max);
  }
}

void JsonFields::number(const char* key, float& target, double min, double max) {
  if (const nlohmann::json* value = find(key)) {
    // The range check runs on the double before it is narrowed, so 0.1 against a lower limit of
    // 0.1 does not depend on float rounding.
    target = static_cast<float>(numberAt(*value, pathOf(key), min, max));
  }
}

void JsonFields::whole(const char* key, int& target, int min, int max) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  const double d = numberAt(*value, pathOf(key), min, max);
  // Judged by value, not by how the number is written: 3.0 is accepted as 3 and 2.5 is refused.
  // The range check above has already ensured that the cast below fits an int.
  if (d != std::floor(d)) {
    fail(key, "must be a whole number, got " + shortJson(*value));
  }
  target = static_cast<int>(d);
}

void JsonFields::flag(const char* key, bool& target) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  if (!value->is_boolean()) {
    fail(key, "must be true or false, got " + shortJson(*value));
  }
  target = value->get<bool>();
}

void JsonFields::text(const char* key, std::string& target, const std::vector<std::string>& allowed) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  if (!value->is_string()) {
    fail(key, "must be a string, got " + shortJson(*value));
  }
  const std::string s = value->get<std::string>();
  // An empty list of allowed values accepts any string. Otherwise the loop also builds the quoted
  // list for the message, such as "a", "b".
  if (!allowed.empty()) {
    bool known = false;
    std::string list;
    for (const std::string& a : allowed) {
      known = known || a == s;
      list += (list.empty() ? "\"" : ", \"") + a + "\"";
    }
    if (!known) {
      fail(key, "must be one of " + list + ", got " + shortJson(*value));
    }
  }
  target = s;
}

JsonFields JsonFields::object(const char* key) {
  // Static because the returned reader holds a reference to it; a local empty object would be gone
  // by the time the caller used the reader.
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return JsonFields(kEmpty, pathOf(key));
  }
  if (!value->is_object()) {
    fail(key, "must be an object, got " + shortJson(*value));
  }
  return JsonFields(*value, pathOf(key));
}

void JsonFields::rejectUnknown() const {
  // Covers this object's own keys only; a nested object is checked by its own reader. It stops at
  // the first unknown key.
  for (const auto& [key, value] : object_.items()) {
    if (!seen_.contains(key)) {
      throw TuningError(pathOf(key) + ": unknown field");
    }
  }
}

namespace {

const TuningRange& rangeOf(std::string_view name) {
  for (const TuningRange& r : tuningRanges()) {
    if (name == r.name) {
      return r;
    }
  }
  // A logic_error rather than a TuningError, because a name missing from the table is a mistake in
  // the code and not in the file being read.
  throw std::logic_error("no range for tuning field " + std::string(name));
}

// One field read within its range; `prefix` names the enclosing object in the table ("chest.").
void read(JsonFields& f, const char* prefix, const char* key, double& target) {
  const TuningRange& r = rangeOf(std::string(prefix) + key);
  f.number(key, target, r.lowest, r.highest);
}
void read(JsonFields& f, const char* prefix, const char* key, float& target) {
  const TuningRange& r = rangeOf(std::string(prefix) + key);
  f.number(key, target, r.lowest, r.highest);
}
void read(JsonFields& f, const char* prefix, const char* key, int& target) {
  const TuningRange& r = rangeOf(std::string(prefix) + key);
  // The casts rely on every table entry for an int field having whole limits that fit an int.
  f.whole(key, target, static_cast<int>(r.lowest), static_cast<int>(r.highest));
}
template <class T, std::size_t N>
void read(JsonFields& f, const char* prefix, const char* key, std::array<T, N>& target) {
  const TuningRange& r = rangeOf(std::string(prefix) + key);
  f.numbers(key, target, r.lowest, r.highest);
}

void readChest(JsonFields& f, ChestTuning& chest) {
  read(f, "chest.", "secondFrom", chest.secondFrom);
  read(f, "chest.", "thirdFrom", chest.thirdFrom);
  // Checked once both values are settled, so a file that sets only one is held against the other's
  // current value: secondFrom 95 alone fails while thirdFrom is still 90.
  if (chest.thirdFrom <= chest.secondFrom) {
    f.fail("thirdFrom", "must be above secondFrom");
  }
  // The factors pass through doubles so that a fraction is still visible after reading: 2.5
  // differs from its cast, 2, and is refused. Loading the current factors first means an absent
  // key writes the same values back.
  std::array<double, 3> factors{};
  for (std::size_t i = 0; i < 3; ++i) {
    factors[i] = chest.factors[i];
  }
  read(f, "chest.", "factors", factors);
  for (std::size_t i = 0; i < 3; ++i) {
    if (factors[i] != static_cast<int>(factors[i])) {
      f.fail("factors[" + std::to_string(i) + "]", "must be a whole number");
    }
    chest.factors[i] = static_cast<int>(factors[i]);
  }
  if (const nlohmann::json* bands = f.raw("bands")) {
    // [type][band] = [lowest, highest], three bands for each of bronze, silver and gold.
    const std::string why = "must be three types of three [lowest, highest] bands of whole numbers";
    if (!bands->is_array() || bands->size() != 3) {
      f.fail("bands", why);
    }
    for (std::size_t type = 0; type < 3; ++type) {
      const nlohmann::json& row = (*bands)[type];
      if (!row.is_array() || row.size() != 3) {
        f.fail("bands[" + std::to_string(type) + "]", why);
      }
      for (std::size_t band = 0; band < 3; ++band) {
        const nlohmann::json& pair = row[band];
        const std::string where = "bands[" + std::to_string(type) + "][" + std::to_string(band) + "]";
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_number_integer()) {
          f.fail(where, why + ", got " + shortJson(pair));
        }
        // Read as long long so that a number too large for an int is compared at full size; the
        // casts to int come only after the range check.
        const long long lowest = pair[0].get<long long>(), highest = pair[1].get<long long>();
        const TuningRange& range = rangeOf("chest.bands");
        if (static_cast<double>(lowest) < range.lowest || highest < lowest ||
            static_cast<double>(highest) > range.highest) {
          f.fail(where, "must have 0 <= lowest <= highest <= 1e9, got " + shortJson(pair));
        }
        chest.bands[type][band] = {static_cast<int>(lowest), static_cast<int>(highest)};
      }
    }
  }
  f.rejectUnknown();
}

}  // namespace

// Built on the first call and kept for the whole run, so the references rangeOf hands out stay
// valid. The limits also work together: the largest levelPriceBase, 1e30, gives 1e270 at level
// index 9, still under kMaxLevelAmount. The count of 18 for the bands is 3 types x 3 bands x 2
// numbers.
const std::vector<TuningRange>& tuningRanges() {
  static const std::vector<TuningRange> ranges = {
      {"levelPrices", 0, 1e300, false, kLevelCount},
      {"firstLevelPrice", 1e-9, 1e300, false},
      {"levelPriceBase", 1, 1e30, false},
      {"sellLimitBase", 1, 1e6, false},
      {"incomeDivisor", 1e-6, 1e12, false},
      {"tripTimes", 0.1, 86400, false, kLevelCount},
      {"candyPrice", 1, 1'000'000, true},
      {"boosterBonus", 0, 1e6, false},
      {"boosterTripMargin", 0, 86400, false},
      {"incomeTime", 0.1, 86400, false},
      {"awayIncomeDivisor", 1, 1'000'000, true},
      {"offlinePanelMinutes", 0, 1'000'000, true},
      {"energyRegenTime", 1, 86400, false},
      // The save record keeps at most 10 units; a higher cap would be cut back at the next start-up.
      {"maxEnergy", 1, 10, true},
      {"scoreBase", 1, 1e30, false},
      {"chestAdFactor", 1, 1'000'000, true},
      {"freeGemAdTime", 1, 1e7, false},
      {"freeGemLowest", 0, 1'000'000, true},
      {"freeGemHighest", 0, 1'000'000, true},
      {"offlineAdExtra", 0, 1'000'000, true},
      {"adOfferEvery", 1, 1'000'000, true},
      {"chest.secondFrom", 1, 99, true},
      {"chest.thirdFrom", 1, 100, true},
      {"chest.factors", 0, 1e6, true, 3},
      {"chest.bands", 0, 1e9, true, 18},
  };
  return ranges;
}

// Fields are stored as they are read, so a throw can leave the tuning partly changed; callers
// should discard it then, as readTuningDocument does with its local result.
void readTuning(JsonFields& f, EconomyTuning& t) {
  read(f, "", "levelPrices", t.levelPrices);
  read(f, "", "firstLevelPrice", t.firstLevelPrice);
  read(f, "", "levelPriceBase", t.levelPriceBase);
  read(f, "", "sellLimitBase", t.sellLimitBase);
  read(f, "", "incomeDivisor", t.incomeDivisor);
  read(f, "", "tripTimes", t.tripTimes);
  read(f, "", "candyPrice", t.candyPrice);
  read(f, "", "boosterBonus", t.boosterBonus);
  read(f, "", "boosterTripMargin", t.boosterTripMargin);
  read(f, "", "incomeTime", t.incomeTime);
  read(f, "", "awayIncomeDivisor", t.awayIncomeDivisor);
  // The struct holds this as a 64-bit integer, which no read overload takes, so it goes through an
  // int that starts at the current value and survives an absent key.
  int panelMinutes = static_cast<int>(t.offlinePanelMinutes);
  read(f, "", "offlinePanelMinutes", panelMinutes);
  t.offlinePanelMinutes = panelMinutes;
  read(f, "", "energyRegenTime", t.energyRegenTime);
  // Stored as a float but accepted only as a whole number, hence the detour through the int
  // overload.
  int maxEnergy = static_cast<int>(t.maxEnergy);
  read(f, "", "maxEnergy", maxEnergy);
  t.maxEnergy = static_cast<float>(maxEnergy);
  read(f, "", "scoreBase", t.scoreBase);
  read(f, "", "chestAdFactor", t.chestAdFactor);
  read(f, "", "freeGemAdTime", t.freeGemAdTime);
  read(f, "", "freeGemLowest", t.freeGemLowest);
  read(f, "", "freeGemHighest", t.freeGemHighest);
  // Like the chest limits, this compares the final pair: freeGemLowest 25 alone fails against the
  // default highest of 20.
  if (t.freeGemHighest < t.freeGemLowest) {
    f.fail("freeGemHighest", "must not be below freeGemLowest");
  }
  read(f, "", "offlineAdExtra", t.offlineAdExtra);
  read(f, "", "adOfferEvery", t.adOfferEvery);
  // Looking the object up marks "chest" as seen here, while the keys inside it are tracked and
  // checked by the child reader. An absent chest reads as an empty object and changes nothing.
  JsonFields chest = f.object("chest");
  readChest(chest, t.chest);
  f.rejectUnknown();
}

nlohmann::json tuningToJson(const EconomyTuning& t) {
  nlohmann::json bands = nlohmann::json::array();
  for (const auto& type : t.chest.bands) {
    nlohmann::json row = nlohmann::json::array();
    for (const ChestBand& band : type) {
      row.push_back({band.lowest, band.highest});
    }
    bands.push_back(row);
  }
  // The library makes an object of this list because every element is a pair that starts with a
  // string; one element of another shape would turn the whole result into an array.
  return {
      {"levelPrices", t.levelPrices},
      {"firstLevelPrice", t.firstLevelPrice},
      {"levelPriceBase", t.levelPriceBase},
      {"sellLimitBase", t.sellLimitBase},
      {"incomeDivisor", t.incomeDivisor},
      {"tripTimes", t.tripTimes},
      {"candyPrice", t.candyPrice},
      {"boosterBonus", t.boosterBonus},
      {"boosterTripMargin", t.boosterTripMargin},
      {"incomeTime", t.incomeTime},
      {"awayIncomeDivisor", t.awayIncomeDivisor},
      {"offlinePanelMinutes", t.offlinePanelMinutes},
      {"energyRegenTime", t.energyRegenTime},
      {"maxEnergy", static_cast<int>(t.maxEnergy)},
      {"scoreBase", t.scoreBase},
      {"chestAdFactor", t.chestAdFactor},
      {"freeGemAdTime", t.freeGemAdTime},
      {"freeGemLowest", t.freeGemLowest},
      {"freeGemHighest", t.freeGemHighest},
      {"offlineAdExtra", t.offlineAdExtra},
      {"adOfferEvery", t.adOfferEvery},
      {"chest",
       {{"secondFrom", t.chest.secondFrom},
        {"thirdFrom", t.chest.thirdFrom},
        {"factors", t.chest.factors},
        {"bands", bands}}},
  };
}

namespace {

// The shares may add up to 1 with the rounding of decimal fractions (0.1 + 0.2 + 0.7).
constexpr double kShareSlack = 1e-9;
constexpr std::size_t kMaxVariants = 100;

TuningDocument readExperiment(JsonFields& f) {
  TuningDocument out;
  f.text("experiment", out.experiment);
  // An absent key leaves the name empty, so a missing name and an empty one fail with the same
  // message.
  if (out.experiment.empty() || out.experiment.size() > 100) {
    f.fail("experiment", "must be a name of 1 to 100 characters");
  }
  const nlohmann::json* variants = f.raw("variants");
  if (variants == nullptr || !variants->is_array() || variants->empty() || variants->size() > kMaxVariants) {
    f.fail("variants", "must be an array of 1 to " + std::to_string(kMaxVariants) + " variants");
  }
  // Runs before the variants are read, so a stray top-level key is reported first. It also refuses
  // a document that mixes an experiment with plain tuning fields beside it.
  f.rejectUnknown();
  double total = 0;
  std::set<std::string> names;
  for (std::size_t i = 0; i < variants->size(); ++i) {
    JsonFields v((*variants)[i], "variants[" + std::to_string(i) + "]");
    TuningVariant variant;
    v.text("name", variant.name);
    if (variant.name.empty() || variant.name.size() > 100) {
      v.fail("name", "must be a name of 1 to 100 characters");
    }
    if (!names.insert(variant.name).second) {
      v.fail("name", "\"" + variant.name + "\" names another variant too");
    }
    // Tested explicitly because an absent key would leave the share at its default of 1 without
    // any error.
    if (!v.has("share")) {
      v.fail("share", "is missing");
    }
    v.number("share", variant.share, 0, 1);
    JsonFields tuning = v.object("tuning");
    // Each variant starts from a freshly built EconomyTuning, so nothing carries over from the
    // variant before it.
    readTuning(tuning, variant.tuning);
    v.rejectUnknown();
    total += variant.share;
    out.variants.push_back(std::move(variant));
  }
  if (std::abs(total - 1) > kShareSlack) {
    std::ostringstream sum;
    sum.precision(6);
    sum << total;
    throw TuningError("variants: the shares must add up to 1, got " + sum.str());
  }
  return out;
}

}  // namespace

TuningDocument readTuningDocument(const nlohmann::json& document) {
  JsonFields f(document, "");
  // Either key selects the experiment shape, so a document with only one of them gets an error
  // about the other instead of "unknown field".
  if (f.has("experiment") || f.has("variants")) {
    return readExperiment(f);
  }
  TuningDocument out;
  out.variants.push_back(TuningVariant{"all", 1, EconomyTuning{}});
  readTuning(f, out.variants.front().tuning);
  return out;
}

nlohmann::json parseJsonText(std::string_view text, const std::string& source) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message names the line and column.
    std::string what = e.what();
    // Drops the library's bracketed tag in front of the readable part. If the phrase is not found,
    // the whole message is kept.
    if (const auto at = what.find("parse error"); at != std::string::npos) {
      what = what.substr(at);
    }
    throw TuningError(source + ": not valid JSON: " + what);
  }
}

TuningDocument parseTuningDocument(std::string_view text, const std::string& source) {
  // Stays outside the try block because parseJsonText already puts the source in front of its
  // message; inside, the source would appear twice.
  const nlohmann::json document = parseJsonText(text, source);
  try {
    return readTuningDocument(document);
  } catch (const TuningError& e) {
    throw TuningError(source + ": " + e.what());
  }
}

// Any change to the constants, the order of steps or the bytes fed in would move players to other
// variants in a running experiment. Multiplications wrap modulo 2^64, which the hash relies on.
double experimentPoint(std::string_view experiment, std::string_view uid) {
  std::uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      // The cast matters where plain char is signed: a byte such as 0xC3 would otherwise be
      // sign-extended and flip the upper bits, giving another result for non-ASCII text.
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
  };
  mix(experiment);
  // The separator keeps pairs apart that would otherwise join to the same bytes, such as "ab" with
  // "c" and "a" with "bc".
  mix("\n");
  mix(uid);
  // FNV-1a leaves its last bytes in the low and middle bits; this spreads them over the top ones,
  // so that ids differing only at the end ("player-1", "player-2") land far apart.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  // The 53 bits kept fit a double exactly, and the largest result is (2^53 - 1) / 2^53, so the
  // point never reaches 1.
  return static_cast<double>(hash >> 11) * 0x1.0p-53;
}

std::size_t variantFor(const TuningDocument& document, std::string_view uid) {
  if (document.variants.size() <= 1) {
    return 0;
  }
  const double point = experimentPoint(document.experiment, uid);
  double total = 0;
  std::size_t lastWithShare = 0;
  for (std::size_t i = 0; i < document.variants.size(); ++i) {
    const double share = document.variants[i].share;
    // A zero share could not win the comparison below anyway, as it leaves the total unmoved;
    // skipping it keeps lastWithShare from naming a variant nobody should get.
    if (share <= 0) {
      continue;
    }
    lastWithShare = i;
    total += share;
    // Strictly below, so each variant owns its start but not its end: with shares 0.9 and 0.1, a
    // point of 0.35 gives index 0 and a point of exactly 0.9 gives index 1.
    if (point < total) {
      return i;
    }
  }
  return lastWithShare;
}

}  // namespace game
