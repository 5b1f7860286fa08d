/*
 * Checks how statistics and on/off flags become entries of a key-value store and come back from
 * it. Statistics are kept as decimal text and flags as integers. The tables cover the normal path
 * as well as entries that are absent or hold something unusable, and each row gets a fresh
 * in-memory store so that it cannot see what an earlier row wrote.
 */
#include "game/persistence/local_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/memory_key_value_store.h"

namespace game {
namespace {

using platform::MemoryKeyValueStore;

TEST(LocalKeys, StatisticsAreWrittenAsDecimalTextAndReadBack) {
  struct Case {
    double value;
    const char* stored;
    // Kept apart from value because the text can lose the tail: 0.1 + 0.2 is 0.30000000000000004,
    // and the 0.3 that comes back is a different double.
    double readBack;
  };
  const Case cases[] = {
      {0, "0", 0},
      {1234.5, "1234.5", 1234.5},
      {123456789012345, "123456789012345", 123456789012345},  // 15 digits survive
      {1e15, "1e+15", 1e15},
      {1.5e68, "1.5e+68", 1.5e68},
      {0.1 + 0.2, "0.3", 0.3},  // beyond 15 digits the text keeps the nearest 15-digit value
  };
  for (const Case& c : cases) {
    MemoryKeyValueStore store;
    writeStatistic(store, localkeys::kCandiesSold, c.value);
    // Pins the exact text, including the switch to exponent form: 123456789012345 has 15 digits
    // and is written plainly, while 1e15 would need 16.
    EXPECT_EQ(store.getString(localkeys::kCandiesSold), c.stored);
    EXPECT_EQ(readStatistic(store, localkeys::kCandiesSold), c.readBack) << c.stored;
  }
}

TEST(LocalKeys, StatisticThatIsNotAFiniteNumberReadsAsZero) {
  struct Case {
    const char* what;
    // A function rather than a string, because two rows need what text cannot express: no entry at
    // all, and an entry of integer type.
    std::function<void(MemoryKeyValueStore&)> prepare;
    double expected;
  };
  const auto text = [](const char* stored) {
    // Captures the pointer by value, since the parameter is gone once text returns; the string
    // literals it points to last for the whole program.
    return [stored](MemoryKeyValueStore& s) { s.setString(localkeys::kHighScore, stored); };
  };
  const Case cases[] = {
      {"absent", [](MemoryKeyValueStore&) {}, 0},
      {"words", text("abc"), 0},
      {"empty", text(""), 0},
      {"trailing junk", text("12abc"), 0},
      {"inf", text("inf"), 0},
      {"nan", text("nan"), 0},
      {"NaN", text("NaN"), 0},
      {"out of range", text("1e400"), 0},
      {"integer entry", [](MemoryKeyValueStore& s) { s.setInt(localkeys::kHighScore, 5); }, 0},
      {"capital exponent", text("1E+20"), 1e20},
      {"surrounding blanks", text(" 42 "), 42},
  };
  for (const Case& c : cases) {
    MemoryKeyValueStore store;
    c.prepare(store);
    EXPECT_EQ(readStatistic(store, localkeys::kHighScore), c.expected) << c.what;
  }
}

TEST(LocalKeys, OnlyOneTurnsAFlagOn) {
  struct Case {
    std::string_view key;
    std::optional<std::int64_t> stored;
    bool on;
  };
  const Case cases[] = {
      {localkeys::kMusicEnabled, std::nullopt, true},
      {localkeys::kSoundEnabled, std::nullopt, true},
      {localkeys::kTutorialCompleted, std::nullopt, false},
      {localkeys::kMusicEnabled, 1, true},
      {localkeys::kMusicEnabled, 0, false},
      {localkeys::kMusicEnabled, 2, false},
      {localkeys::kSoundEnabled, -1, false},
      {localkeys::kTutorialCompleted, 1, true},
      {localkeys::kTutorialCompleted, 2, false},
  };
  for (const Case& c : cases) {
    MemoryKeyValueStore store;
    if (c.stored) {
      store.setInt(c.key, *c.stored);
    }
    EXPECT_EQ(readFlag(store, c.key), c.on)
        << c.key << " = " << (c.stored ? std::to_string(*c.stored) : "absent");
  }

  MemoryKeyValueStore store;
  writeFlag(store, localkeys::kMusicEnabled, false);
  writeFlag(store, localkeys::kTutorialCompleted, true);
  // The fallback of -1 tells a stored 0 from a missing entry, which a fallback of 0 would hide.
  EXPECT_EQ(store.getInt(localkeys::kMusicEnabled, -1), 0);
  EXPECT_EQ(store.getInt(localkeys::kTutorialCompleted, -1), 1);
}

}  // namespace
}  // namespace game
