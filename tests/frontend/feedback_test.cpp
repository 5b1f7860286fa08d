// What the front end draws to show a change: amounts read as the game writes them, a grown
// amount counting up with its "+N", an amount appearing with sparks, a delivery's progress
// learnt from one trip.

#include "frontend/feedback.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

namespace frontend {
namespace {

TEST(Amounts, AreReadAsTheGameWritesThem) {
  struct Case {
    const char* text;
    bool amount;
    double plain;
  };
  const Case cases[] = {{"214", true, 214},    {"1.25 K", true, 1250}, {"123.46 M", true, 123.46e6},
                        {"3 Qt", true, 3e45},  {"1 / min", false, 0},  {"1:04", false, 0},
                        {"Level 1", false, 0}, {"", false, 0},         {"12.", false, 0}};
  for (const Case& c : cases) {
    const auto a = parseAmount(c.text);
    EXPECT_EQ(a.has_value(), c.amount) << c.text;
    if (a && c.amount) {
      EXPECT_DOUBLE_EQ(plainValue(*a).value_or(-1), c.plain) << c.text;
    }
  }
}

TEST(AmountWatch, AGrownAmountCountsUpWithItsGainAndAnAppearingOneBursts) {
  AmountWatch watch;
  double now = 0;
  auto frame = [&](const std::string& coins, const std::string& chest) {
    watch.beginFrame(now);
    const auto c = watch.see(1, coins);
    const auto x = watch.see(2, chest);
    now += 1.0 / 60;
    return std::pair{c, x};
  };
  frame("100", "");
  auto [coins, chest] = frame("160", "68");
  EXPECT_EQ(coins.text, "100");  // the count-up starts where the amount was
  EXPECT_EQ(coins.gain, "+60");
  EXPECT_GE(chest.burstAge, 0.0f);
  for (int i = 0; i < 15; ++i) {
    std::tie(coins, chest) = frame("160", "68");
  }
  const int mid = std::stoi(coins.text);
  EXPECT_GT(mid, 100);
  EXPECT_LT(mid, 160);
  for (int i = 0; i < 90; ++i) {
    std::tie(coins, chest) = frame("160", "68");
  }
  EXPECT_EQ(coins.text, "160");
  EXPECT_EQ(coins.gain, "");
  EXPECT_LT(chest.burstAge, 0.0f);

  // A fall, or a change seen only after a long gap (a screenshot now and then), is just drawn.
  std::tie(coins, chest) = frame("120", "68");
  EXPECT_EQ(coins.text, "120");
  EXPECT_EQ(coins.gain, "");
  now += 30;
  std::tie(coins, chest) = frame("1.5 K", "68");
  EXPECT_EQ(coins.gain, "");
  std::tie(coins, chest) = frame("1.75 K", "68");
  EXPECT_EQ(coins.gain, "+0.25 K");
  EXPECT_EQ(coins.text, "1.75 K");  // abbreviated amounts are not counted digit by digit
  EXPECT_LT(coins.toastAge, 0.0f);

  // Grown while out of sight (a candy game over the screen): told again when it is back.
  for (int i = 0; i < 30; ++i) {
    watch.beginFrame(now);
    watch.see(2, "68");
    now += 1.0 / 60;
  }
  std::tie(coins, chest) = frame("2 K", "68");
  EXPECT_EQ(coins.gain, "+0.25 K");
  EXPECT_GE(coins.toastAge, 0.0f);
}

}  // namespace
}  // namespace frontend
