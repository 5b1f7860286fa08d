/*
 * Overlays the game's balance numbers with those present in a JSON object, holding each to a
 * range. Values that depend on each other are compared after both are read, so a setting that
 * overrides one is checked against the current other. The chest's settings are a nested object
 * with its own reader, and each level rejects unknown members after its known ones.
 */
#include "tuning.h"

#include <string>

#include "json_fields.h"

namespace balance {
namespace {

void readChest(JsonFields& f, game::ChestTuning& chest) {
  f.whole("secondFrom", chest.secondFrom, 1, 99);
  f.whole("thirdFrom", chest.thirdFrom, 1, 100);
  // Equal thresholds are refused too. The ranges leave room at the top: secondFrom 99 still allows
  // thirdFrom 100.
  if (chest.thirdFrom <= chest.secondFrom) {
    f.fail("thirdFrom", "must be above secondFrom");
  }
  // Goes through doubles because the factors are stored as int. Starting from the current values
  // means that an absent field changes nothing.
  std::array<double, 3> factors{};
  for (std::size_t i = 0; i < 3; ++i) {
    factors[i] = chest.factors[i];
  }
  f.numbers("factors", factors, 0, 1e6);
  for (std::size_t i = 0; i < 3; ++i) {
    // The cast drops the fraction, so 2.5 becomes 2, differs and is refused. The limit of 1e6
    // keeps the cast within int.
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
        // A number written with a decimal point, such as 5.0, is parsed as floating point and is
        // refused here.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_number_integer()) {
          f.fail(where, why + ", got " + shortJson(pair));
        }
        const long long lowest = pair[0].get<long long>(), highest = pair[1].get<long long>();
        // Checked as long long before narrowing, so a huge number is refused instead of wrapping;
        // 1e9 fits in a 32-bit int. Equal ends are allowed and make a band of one value.
        if (lowest < 0 || highest < lowest || highest > 1'000'000'000) {
          f.fail(where, "must have 0 <= lowest <= highest <= 1e9, got " + shortJson(pair));
        }
        chest.bands[type][band] = {static_cast<int>(lowest), static_cast<int>(highest)};
      }
    }
  }
  f.rejectUnknown();
}

}  // namespace

void readTuning(JsonFields& f, Tuning& t) {
  f.numbers("levelPrices", t.levelPrices, 0, 1e300);
  f.number("firstLevelPrice", t.firstLevelPrice, 1e-9, 1e300);
  f.number("levelPriceBase", t.levelPriceBase, 1, 1e30);
  f.number("sellLimitBase", t.sellLimitBase, 1, 1e6);
  f.number("incomeDivisor", t.incomeDivisor, 1e-6, 1e12);
  f.numbers("tripTimes", t.tripTimes, 0.1, 86400);
  f.whole("candyPrice", t.candyPrice, 1, 1'000'000);
  f.number("boosterBonus", t.boosterBonus, 0, 1e6f);
  f.number("boosterTripMargin", t.boosterTripMargin, 0, 86400);
  f.number("incomeTime", t.incomeTime, 0.1f, 86400);
  f.whole("awayIncomeDivisor", t.awayIncomeDivisor, 1, 1'000'000);
  // Read through an int local to accept whole numbers only; it starts from the current value,
  // which stands when the field is absent.
  int panelMinutes = static_cast<int>(t.offlinePanelMinutes);
  f.whole("offlinePanelMinutes", panelMinutes, 0, 1'000'000);
  t.offlinePanelMinutes = panelMinutes;
  f.number("energyRegenTime", t.energyRegenTime, 1, 86400);
  int maxEnergy = static_cast<int>(t.maxEnergy);
  // The save record keeps at most 10 units; a higher cap would be cut back at the next start-up.
  f.whole("maxEnergy", maxEnergy, 1, 10);
  t.maxEnergy = static_cast<float>(maxEnergy);
  f.number("scoreBase", t.scoreBase, 1, 1e30);
  f.whole("chestAdFactor", t.chestAdFactor, 1, 1'000'000);
  f.number("freeGemAdTime", t.freeGemAdTime, 1, 1e7f);
  f.whole("freeGemLowest", t.freeGemLowest, 0, 1'000'000);
  f.whole("freeGemHighest", t.freeGemHighest, 0, 1'000'000);
  // Equal bounds pass. Raising freeGemLowest alone above the current freeGemHighest fails here,
  // though each is within its own range.
  if (t.freeGemHighest < t.freeGemLowest) {
    f.fail("freeGemHighest", "must not be below freeGemLowest");
  }
  f.whole("offlineAdExtra", t.offlineAdExtra, 0, 1'000'000);
  f.whole("adOfferEvery", t.adOfferEvery, 1, 1'000'000);
  JsonFields chest = f.object("chest");
  readChest(chest, t.chest);
  f.rejectUnknown();
}

}  // namespace balance
