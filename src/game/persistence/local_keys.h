#pragma once
// The keys the game keeps in the device's local store, and the helpers that read and write them
// in their stored forms. Statistics are doubles kept as string entries holding the number's
// default decimal text; the audio settings and the tutorial flag are integer entries.

#include <string_view>

#include "platform/key_value_store.h"

namespace game {

namespace localkeys {

// Statistics: string entries holding a double, "0" when absent.
inline constexpr std::string_view kCandiesSold = "candiesSold";
inline constexpr std::string_view kCoinsSpent = "coinsSpent";
inline constexpr std::string_view kGemsSpent = "gemsSpent";
inline constexpr std::string_view kGamesPlayed = "gamesPlayed";
inline constexpr std::string_view kHighScore = "highScore";
// Integer, 0 when absent; nothing in the game writes it.
inline constexpr std::string_view kTimesCompleted = "timesCompleted";
// Flags: integer entries where only 1 counts as on. The audio flags are on when absent.
inline constexpr std::string_view kMusicEnabled = "musicEnabled";
inline constexpr std::string_view kSoundEnabled = "soundEnabled";
// Off when absent: a new player starts in the tutorial.
inline constexpr std::string_view kTutorialCompleted = "tutorialCompleted";

}  // namespace localkeys

// The statistic under `key`. Absent, not a string entry, or text that is not a finite
// number (damaged, "abc", "inf", "nan") all read as 0.
double readStatistic(const platform::KeyValueStore& store, std::string_view key);
// Stores the statistic's default decimal text (15 significant digits).
void writeStatistic(platform::KeyValueStore& store, std::string_view key, double value);

// The integer default of a flag key: 1 for the audio flags, 0 for any other key.
int defaultFlagValue(std::string_view key);
// Whether the flag under `key` is on: only the stored value 1 is; an absent key uses
// defaultFlagValue.
bool readFlag(const platform::KeyValueStore& store, std::string_view key);
// Stores 1 or 0.
void writeFlag(platform::KeyValueStore& store, std::string_view key, bool on);

}  // namespace game
