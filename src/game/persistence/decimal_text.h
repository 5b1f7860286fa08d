#pragma once
// The decimal text of numbers as the local store keeps them and as logs and labels show them
// unabbreviated. Locale-independent: the decimal separator is always a full stop.

#include <optional>
#include <string>
#include <string_view>

namespace game {

// The number's default decimal text: general format with at most 15 significant digits, no
// digit grouping, trailing zeros dropped, exponent notation from 1e15 up and below 1e-4
// ("1e+15", "1.5e-05"). Negative zero is written "0"; NaN and the infinities as "NaN",
// "Infinity" and "-Infinity".
std::string defaultDecimalText(double value);

// Reads text written by defaultDecimalText (any plain or exponent decimal form, surrounding
// blanks and a leading '+' allowed, full stop as separator). Nothing when the text is not a
// finite number, including "NaN", "inf" and values beyond the range of a double.
std::optional<double> parseDecimalText(std::string_view text);

}  // namespace game
