#include "game/ui/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace game {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct AbbrCase {
  double number;
  const char* expected;
};

void expectAbbr(const std::vector<AbbrCase>& cases) {
  for (const AbbrCase& c : cases) {
    EXPECT_EQ(convertToAbbrForm(c.number), c.expected) << "number " << defaultDecimalText(c.number);
  }
}

TEST(AbbreviatedForm, BelowAThousandIsThePlainText) {
  expectAbbr({
      {0, "0"},
      {-0.0, "0"},
      {12.5, "12.5"},
      {999, "999"},
      {999.5, "999.5"},  // unrounded below the first band
      {0.1 + 0.2, "0.3"},
      {999.123456789012345, "999.123456789012"},
      {1e-5, "1e-05"},
      // Negatives have no logarithm and so are written in full.
      {-1500, "-1500"},
      {-1e20, "-1e+20"},
      {std::nan(""), "NaN"},
      {-kInf, "-Infinity"},
  });
}

TEST(AbbreviatedForm, ScalesByThousandsAndRoundsHalvesToEven) {
  expectAbbr({
      {1000, "1 K"},
      {1500, "1.5 K"},
      {1125, "1.12 K"},    // 112.5 goes to the even 112
      {1135, "1.14 K"},    // 113.5 goes to the even 114
      {999999, "1000 K"},  // exponent 5 keeps the band even when the quotient rounds up
      {999999999, "1000 M"},
      {1e6, "1 M"},
      {1234567, "1.23 M"},
      {2.5e9, "2.5 B"},
      {9.99e68, "999 c"},
      {9.999e68, "999.9 c"},
      {1e69, "MAX"},
      {std::numeric_limits<double>::max(), "MAX"},
      {kInf, "MAX"},
  });
}

TEST(AbbreviatedForm, EveryBandStartsAtOne) {
  expectAbbr({
      {1e3, "1 K"},  {1e6, "1 M"},  {1e9, "1 B"},   {1e12, "1 t"},  {1e15, "1 q"},  {1e18, "1 Q"},
      {1e21, "1 s"}, {1e24, "1 S"}, {1e27, "1 o"},  {1e30, "1 n"},  {1e33, "1 d"},  {1e36, "1 U"},
      {1e39, "1 D"}, {1e42, "1 T"}, {1e45, "1 Qt"}, {1e48, "1 Qd"}, {1e51, "1 Sd"}, {1e54, "1 St"},
      {1e57, "1 O"}, {1e60, "1 N"}, {1e63, "1 v"},  {1e66, "1 c"},
  });
}

TEST(AbbreviatedForm, FiveDivisorsLieOneUlpAboveTheirPowerOfTen) {
  // With the divisor nearest to the power of ten these would read 100.02; the stored divisors
  // are one unit in the last place larger, which tips the tie below. The plain bands next to
  // them show the other outcome.
  expectAbbr({
      {1.00015e35, "100.01 d"},
      {1.00015e41, "100.01 D"},
      {1.00015e47, "100.01 Qt"},
      {1.00015e59, "100.01 O"},
      {1.00015e68, "100.01 c"},
      {1.00015e32, "100.02 n"},
      {1.00015e38, "100.02 U"},
  });
}

TEST(MinuteForm, WritesMinutesAndTwoDigitSeconds) {
  struct Case {
    float timer;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0:00"},
      {9.99f, "0:09"},
      {59.9f, "0:59"},
      {60, "1:00"},
      {179.9f, "2:59"},
      {180, "3:00"},
      {3600, "60:00"},
      {6e6f, "100000:00"},  // minutes are not capped
      {-0.5f, "0:00"},      // truncated toward zero
      // Never passed by the game; saturating keeps them defined.
      {std::nanf(""), "0:00"},
      {std::numeric_limits<float>::infinity(), "35791394:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertToMinuteForm(c.timer), c.expected) << "timer " << c.timer;
  }
}

TEST(DecimalText, WritesFifteenSignificantDigitsAndReadsThemBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1234.5, "1234.5"},
      {123456789012345, "123456789012345"},
      {1e15, "1e+15"},
      {1.23456789012345e40, "1.23456789012345e+40"},
      {-2.5e-7, "-2.5e-07"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(defaultDecimalText(c.value), c.text);
    EXPECT_EQ(parseDecimalText(c.text), std::optional<double>(std::stod(c.text))) << c.text;
  }
}

TEST(DecimalText, ReadsOnlyFiniteNumbers) {
  struct Case {
    const char* text = nullptr;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"42", 42},
      {" 42\n", 42},
      {"+3", 3},
      {"1E+20", 1e20},
      {"-0.5", -0.5},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1,5", std::nullopt},  // a locale's decimal comma is not ours
      {"+-1", std::nullopt},
      {"inf", std::nullopt},
      {"Infinity", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecimalText(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace game
