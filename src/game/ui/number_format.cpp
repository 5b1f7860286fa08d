#include "game/ui/number_format.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace game {
namespace {

struct Band {
  int below;       // the band holds exponents up to below - 1
  double divisor;  // exact double values: five of them lie one ulp above the nearest power of ten
  const char* suffix;
};

// Ascending; each band is three exponents wide and starts where the previous one ends.
constexpr std::array<Band, 22> kBands{{
    {6, 1e3, " K"},
    {9, 1e6, " M"},
    {12, 1e9, " B"},
    {15, 1e12, " t"},
    {18, 1e15, " q"},
    {21, 1e18, " Q"},
    {24, 1e21, " s"},
    {27, 1e24, " S"},
    {30, 1e27, " o"},
    {33, 1e30, " n"},
    {36, 1.0000000000000001e33, " d"},
    {39, 1e36, " U"},
    {42, 1.0000000000000001e39, " D"},
    {45, 1e42, " T"},
    {48, 1.0000000000000001e45, " Qt"},
    {51, 1e48, " Qd"},
    {54, 1e51, " Sd"},
    {57, 1e54, " St"},
    {60, 1.0000000000000002e57, " O"},
    {63, 1e60, " N"},
    {66, 1e63, " v"},
    {69, 1.0000000000000001e66, " c"},
}};

constexpr int kFirstBandExponent = 3;
constexpr int kLastBandExponent = 68;

// log10 truncated toward zero into an int, saturating: NaN (negative or NaN input) gives 0,
// -inf (zero) the smallest int, +inf the largest.
int decimalExponent(double number) {
  const double exponent = std::log10(number);
  if (std::isnan(exponent)) {
    return 0;
  }
  if (exponent >= static_cast<double>(INT_MAX)) {
    return INT_MAX;
  }
  if (exponent <= static_cast<double>(INT_MIN)) {
    return INT_MIN;
  }
  return static_cast<int>(exponent);
}

}  // namespace

double roundToCents(double value) {
  if (std::fabs(value) < 1e16) {
    return std::nearbyint(value * 100.0) / 100.0;
  }
  return value;
}

std::string convertToAbbrForm(double number) {
  const int exponent = decimalExponent(number);
  if (exponent < kFirstBandExponent) {
    return defaultDecimalText(number);
  }
  if (exponent > kLastBandExponent) {
    return "MAX";
  }
  for (const Band& band : kBands) {
    if (exponent < band.below) {
      return defaultDecimalText(roundToCents(number / band.divisor)) + band.suffix;
    }
  }
  return "MAX";  // not reached: the last band ends at kLastBandExponent
}

std::string convertToMinuteForm(float timer) {
  // Truncation toward zero, saturating so a NaN or out-of-range timer cannot reach the
  // undefined float-to-int conversion.
  int t = 0;
  if (timer >= static_cast<float>(INT_MAX)) {
    t = INT_MAX;
  } else if (timer <= static_cast<float>(INT_MIN)) {
    t = INT_MIN;
  } else if (!std::isnan(timer)) {
    t = static_cast<int>(timer);
  }
  const int minutes = t / 60;
  const int seconds = t % 60;
  return std::to_string(minutes) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
}

}  // namespace game
