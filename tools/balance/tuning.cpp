/*
 * Fills the game's tuning struct from a JSON settings object, holding each field to the limits of
 * one table. readTuning asks for the fields by name, and the small read overloads look up the
 * field's row with rangeOf and pass its bounds to the JsonFields call that fits the target's type.
 * The nested chest object goes through readChest in the same way, with "chest." put before its
 * keys for the lookup. Rules between two fields are checked in the readers once both values are
 * in, since the table holds limits for single fields only.
 */
#include "tuning.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "json_fields.h"

namespace balance {
namespace {

const TuningRange& rangeOf(std::string_view name) {
  for (const TuningRange& r : tuningRanges()) {
    if (name == r.name) {
      return r;
    }
  }
  // A std::logic_error, not a settings error: the names come from the read calls in this file, so
  // a miss means a call without a table row, whatever the settings hold.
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
// The int overload takes whole numbers only. Its rows must have bounds that fit an int, as both
// are cast.
void read(JsonFields& f, const char* prefix, const char* key, int& target) {
  const TuningRange& r = rangeOf(std::string(prefix) + key);
  f.whole(key, target, static_cast<int>(r.lowest), static_cast<int>(r.highest));
}
// One row covers the whole array: its bounds hold for each element.
template <class T, std::size_t N>
void read(JsonFields& f, const char* prefix, const char* key, std::array<T, N>& target) {
  const TuningRange& r = rangeOf(std::string(prefix) + key);
  f.numbers(key, target, r.lowest, r.highest);
}

void readChest(JsonFields& f, game::ChestTuning& chest) {
  read(f, "chest.", "secondFrom", chest.secondFrom);
  read(f, "chest.", "thirdFrom", chest.thirdFrom);
  // Compared after both reads, so a file that gives only one of the two is checked against the
  // value already in `chest`. With secondFrom at its limit of 99, only 100 passes.
  if (chest.thirdFrom <= chest.secondFrom) {
    f.fail("thirdFrom", "must be above secondFrom");
  }
  // Starts from the current factors, so elements the read leaves alone are written back unchanged.
  std::array<double, 3> factors{};
  for (std::size_t i = 0; i < 3; ++i) {
    factors[i] = chest.factors[i];
  }
  read(f, "chest.", "factors", factors);
  for (std::size_t i = 0; i < 3; ++i) {
    // The cast drops the fraction, so 2.5 becomes 2 and differs, while 3.0 passes. The range check
    // has run by now, which keeps the cast within int.
    if (factors[i] != static_cast<int>(factors[i])) {
      f.fail("factors[" + std::to_string(i) + "]", "must be a whole number");
    }
    chest.factors[i] = static_cast<int>(factors[i]);
  }
  if (const nlohmann::json* bands = f.raw("bands")) {
    // [type][band] = [lowest, highest], three bands for each of bronze, silver and gold.
    const std::string why = "must be three types of three [lowest, highest] bands of whole numbers";
    // The shape is checked at each depth before indexing, because operator[] on a const JSON array
    // does not check bounds.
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
        // The size test comes first, so pair[0] and pair[1] exist when they are looked at. A 3.0
        // is refused here, unlike in factors, because JSON stores it as a floating-point number.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_number_integer()) {
          f.fail(where, why + ", got " + shortJson(pair));
        }
        // Held as long long until checked: 3000000000 is then compared as it is and refused, where
        // an int could not hold it. An equal pair such as [5, 5] passes.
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

// Each row gives a name, the lowest and highest value, whether it is whole, and for arrays the
// element count; the 18 of chest.bands is 3 types x 3 bands x 2 ends. The table is built on the
// first call and lives until the program ends, so references to its rows stay valid. A new field
// needs a row here and a read call below.
const std::vector<TuningRange>& tuningRanges() {
  static const std::vector<TuningRange> ranges = {
      {"levelPrices", 0, 1e300, false, game::kLevelCount},
      {"firstLevelPrice", 1e-9, 1e300, false},
      {"levelPriceBase", 1, 1e30, false},
      {"sellLimitBase", 1, 1e6, false},
      {"incomeDivisor", 1e-6, 1e12, false},
      {"tripTimes", 0.1, 86400, false, game::kLevelCount},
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

void readTuning(JsonFields& f, Tuning& t) {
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
  int panelMinutes = static_cast<int>(t.offlinePanelMinutes);
  read(f, "", "offlinePanelMinutes", panelMinutes);
  t.offlinePanelMinutes = panelMinutes;
  read(f, "", "energyRegenTime", t.energyRegenTime);
  // Read through an int to pick the whole-number overload; the float one would let 2.5 through.
  int maxEnergy = static_cast<int>(t.maxEnergy);
  read(f, "", "maxEnergy", maxEnergy);
  t.maxEnergy = static_cast<float>(maxEnergy);
  read(f, "", "scoreBase", t.scoreBase);
  read(f, "", "chestAdFactor", t.chestAdFactor);
  read(f, "", "freeGemAdTime", t.freeGemAdTime);
  read(f, "", "freeGemLowest", t.freeGemLowest);
  read(f, "", "freeGemHighest", t.freeGemHighest);
  // Equal bounds pass. This waits for both reads, so either one may come from the file alone.
  if (t.freeGemHighest < t.freeGemLowest) {
    f.fail("freeGemHighest", "must not be below freeGemLowest");
  }
  read(f, "", "offlineAdExtra", t.offlineAdExtra);
  read(f, "", "adOfferEvery", t.adOfferEvery);
  JsonFields chest = f.object("chest");
  readChest(chest, t.chest);
  f.rejectUnknown();
}

}  // namespace balance
