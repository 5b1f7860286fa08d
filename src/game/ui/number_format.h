#pragma once
// The texts every resource amount and timer label shows. Amounts are doubles that grow over
// sixty orders of magnitude, so labels scale them by powers of a thousand with a letter suffix.
// All routines are pure and locale-independent: the decimal separator is always a full stop,
// whatever locale the process runs in.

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

// The abbreviated form: 999 -> "999", 1500 -> "1.5 K", 1234567 -> "1.23 M", 1e69 and above -> "MAX".
// Below a thousand, and for negatives and NaN, the plain default decimal text.
std::string convertToAbbrForm(double number);

// The minute form of a count of seconds: 9.99 -> "0:09", 180 -> "3:00", 3600 -> "60:00".
std::string convertToMinuteForm(float timer);

}  // namespace game
