/*
 * Turns a command-line sweep of one tuning field into a series of configurations. parse() splits
 * the text and checks the field against the known tuning ranges, values() spaces the steps, and
 * apply() puts one value into a copy of the base configuration through the same JSON reader that
 * tuning settings use. Malformed sweep text throws std::invalid_argument, while a value that
 * cannot be applied throws SettingsError. The list of measures to report is checked here too.
 */
#include "sweep.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "json_fields.h"
#include "tuning.h"

namespace balance {
namespace {

double parseDouble(const std::string& text, const std::string& what) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "3x";
  // it also accepts "inf" and "nan", which isfinite refuses.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw std::invalid_argument(what + " must be a number, got \"" + text + "\"");
  }
  return value;
}

// The array a swept element belongs to, as the base configuration has it.
template <class T, std::size_t N>
nlohmann::json asJson(const std::array<T, N>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const T& v : values) {
    out.push_back(static_cast<double>(v));
  }
  return out;
}

}  // namespace

// For example, "tuning.tripTimes[2]=10..40:4" gives field "tuning.tripTimes[2]", index 2, path
// {"tripTimes"}, from 10, to 40 and steps 4.
Sweep Sweep::parse(const std::string& text, bool geometric) {
  const std::string usage = "--sweep takes tuning.FIELD[INDEX]=FROM..TO:STEPS, got \"" + text + "\"";
  const std::size_t equals = text.find('=');
  // Searched from the equals sign on, so that dots in the field name are not taken for the range
  // separator.
  const std::size_t dots = text.find("..", equals == std::string::npos ? 0 : equals);
  const std::size_t colon = text.rfind(':');
  if (equals == std::string::npos || dots == std::string::npos || colon == std::string::npos ||
      colon < dots || text.rfind("tuning.", 0) != 0) {
    throw std::invalid_argument(usage);
  }
  Sweep s;
  s.geometric = geometric;
  s.field = text.substr(0, equals);
  std::string name = s.field.substr(std::string("tuning.").size());
  if (const std::size_t open = name.find('['); open != std::string::npos) {
    if (name.back() != ']') {
      throw std::invalid_argument(usage);
    }
    const double index = parseDouble(name.substr(open + 1, name.size() - open - 2), "the index");
    // The cap of 1000 only keeps the conversion to int in range; apply() checks the index against
    // the array's real size.
    if (index < 0 || index != std::floor(index) || index > 1000) {
      throw std::invalid_argument("the index of " + s.field + " must be a whole number from 0");
    }
    s.index = static_cast<int>(index);
    name = name.substr(0, open);
  }
  std::istringstream parts(name);
  for (std::string part; std::getline(parts, part, '.');) {
    if (part.empty()) {
      throw std::invalid_argument(usage);
    }
    s.path.push_back(part);
  }
  // A path is either a plain field or a member of chest; deeper nesting is refused.
  if (s.path.empty() || s.path.size() > 2 || (s.path.size() == 2 && s.path[0] != "chest")) {
    throw std::invalid_argument(usage);
  }
  const std::string key = s.path.size() == 2 ? s.path[0] + "." + s.path[1] : s.path[0];
  const TuningRange* range = nullptr;
  for (const TuningRange& r : tuningRanges()) {
    if (key == r.name) {
      range = &r;
    }
  }
  if (range == nullptr || key == "chest.bands") {
    throw std::invalid_argument("--sweep: " + s.field + " is not a tuning field a sweep can set");
  }
  // index stays negative when no brackets were given, so this demands an element for an array and
  // refuses one for a single value.
  if ((range->count > 1) != (s.index >= 0)) {
    throw std::invalid_argument(
        "--sweep: " + s.field +
        (range->count > 1 ? " is an array: name an element, [INDEX]" : " is not an array"));
  }
  s.whole = range->whole;
  s.from = parseDouble(text.substr(equals + 1, dots - equals - 1), "FROM");
  s.to = parseDouble(text.substr(dots + 2, colon - dots - 2), "TO");
  const double steps = parseDouble(text.substr(colon + 1), "STEPS");
  if (steps < 2 || steps > 100 || steps != std::floor(steps)) {
    throw std::invalid_argument("STEPS must be a whole number from 2 to 100, got " + text.substr(colon + 1));
  }
  s.steps = static_cast<int>(steps);
  // values() takes powers of to / from, which needs both ends positive. FROM may be larger than
  // TO, giving a falling sweep.
  if (geometric && !(s.from > 0 && s.to > 0)) {
    throw std::invalid_argument("a geometric sweep needs FROM and TO above 0");
  }
  return s;
}

// From 10 to 80 in 4 steps, a geometric sweep gives 10, 20, 40, 80 and a linear one 10, 33.3,
// 56.7, 80. The last step is `to` itself, free of rounding error from the formula. steps is at
// least 2 after parse(), so the division is defined.
std::vector<double> Sweep::values() const {
  std::vector<double> out;
  for (int k = 0; k < steps; ++k) {
    const double t = static_cast<double>(k) / (steps - 1);
    const double value = k == steps - 1 ? to
                         : geometric    ? from * std::pow(to / from, t)
                                        : from + (to - from) * t;
    // Rounding can repeat a value: 1 to 3 in 5 steps gives 1, 2, 2, 3, 3 for a whole-number field.
    out.push_back(whole ? std::round(value) : value);
  }
  return out;
}

Config Sweep::apply(const Config& base, double value) const {
  const std::string leaf = path.back();
  nlohmann::json element = value;
  // An element is swept by patching in the whole array, copied from the base with one entry
  // changed, so the other entries keep their base values.
  if (index >= 0) {
    nlohmann::json array;
    if (path.size() == 1 && leaf == "levelPrices") {
      array = asJson(base.tuning.levelPrices);
    } else if (path.size() == 1 && leaf == "tripTimes") {
      array = asJson(base.tuning.tripTimes);
    } else if (path.size() == 2 && leaf == "factors") {
      array = asJson(base.tuning.chest.factors);
    } else {
      throw SettingsError("sweep: " + field + ": " + leaf + " is not an array of numbers");
    }
    if (static_cast<std::size_t>(index) >= array.size()) {
      throw SettingsError("sweep: " + field + ": the index must be below " + std::to_string(array.size()));
    }
    array[static_cast<std::size_t>(index)] = value;
    // The bound keeps the cast within long long; without the cast the JSON would hold 5 as a
    // floating-point number.
    element = array;
  } else if (value == std::floor(value) && std::fabs(value) < 1e15) {
    element = static_cast<long long>(value);  // whole-number fields take it as written
  }
  nlohmann::json patch = nlohmann::json::object();
  if (path.size() == 2) {
    patch[path[0]][leaf] = element;
  } else {
    patch[leaf] = element;
  }
  // Only this copy is changed, so each step of a sweep starts from the same base.
  Config config = base;
  try {
    JsonFields fields(patch, "tuning");
    readTuning(fields, config.tuning);
  } catch (const SettingsError& e) {
    throw SettingsError("sweep: " + std::string(e.what()));
  }
  // The name carries the swept value at the stream's default six significant digits, as in
  // "tripTimes[2]=20".
  std::ostringstream name;
  name << field.substr(std::string("tuning.").size()) << '=' << value;
  config.name = name.str();
  return config;
}

// Splits at commas and keeps the order given, duplicates included. An empty item, as in
// "level,,coins", matches no measure and throws; a single trailing comma adds no item.
std::vector<std::string> parseSweepMeasures(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream parts(list);
  for (std::string m; std::getline(parts, m, ',');) {
    const std::size_t colon = m.find(':');
    const std::string key = m.substr(0, colon);
    bool ok = false;
    if (key == "unlock" || key == "unlock-played") {
      const std::string level = colon == std::string::npos ? "" : m.substr(colon + 1);
      // Compared as text, so "02" and "2x" are refused without parsing a number.
      ok = level.size() == 1 ? level[0] >= '2' && level[0] <= '9' : level == "10";
    } else {
      ok = colon == std::string::npos &&
           (key == "level" || key == "coins" || key == "income" || key == "energy-wait");
    }
    if (!ok) {
      throw std::invalid_argument(
          "--sweep-measures: unknown measure \"" + m +
          "\" (unlock:N and unlock-played:N for N from 2 to 10, level, coins, income, "
          "energy-wait)");
    }
    out.push_back(m);
  }
  if (out.empty()) {
    throw std::invalid_argument("--sweep-measures needs at least one measure");
  }
  return out;
}

}  // namespace balance
