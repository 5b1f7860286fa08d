#pragma once
// The texts every resource amount and timer label shows. Amounts are doubles that grow over
// sixty orders of magnitude, so labels scale them by powers of a thousand with a letter suffix.
// All routines are pure and locale-independent: the decimal separator is always a full stop,
// whatever locale the process runs in.

#include <string>

#include "game/persistence/decimal_text.h"

namespace game {

// The abbreviated form: 999 -> "999", 1500 -> "1.5 K", 1234567 -> "1.23 M", 1e69 and above -> "MAX".
// Below a thousand, and for negatives and NaN, the plain default decimal text.
std::string convertToAbbrForm(double number);

// Two decimal places, exact halves to the even neighbour (the default rounding mode). From 1e16
// up a double has no fraction left to round, and the scaling could overflow: it is kept as it is
// (NaN and the infinities too).
double roundToCents(double value);

// The minute form of a count of seconds: 9.99 -> "0:09", 180 -> "3:00", 3600 -> "60:00".
std::string convertToMinuteForm(float timer);

}  // namespace game
