/*
 * Converts doubles to decimal text and back through charconv, so the locale never alters the
 * decimal point. The two are not exact inverses: writing keeps 15 significant digits, and its NaN
 * and infinity words are refused on reading.
 */
#include "game/persistence/decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace game {

std::string defaultDecimalText(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  if (value == 0.0) {
    return "0";  // also -0, which a player would not expect to see signed
  }
  std::array<char, 32> buffer{};
  // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". The longest results, such as
  // "-1.23456789012345e-308", fit the buffer.
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
  return std::string(buffer.data(), result.ptr);
}

std::optional<double> parseDecimalText(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  // from_chars takes no leading '+'; a sign after it ("+-1") stays invalid.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') {
      return std::nullopt;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The pointer test refuses trailing characters, as in "12abc"; the finite test refuses "inf" and
  // "nan", which from_chars accepts.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace game
