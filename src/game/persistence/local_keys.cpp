/*
 * Stores statistics as decimal text and flags as integers, each with a fallback, so damaged or
 * absent entries still read as a usable value.
 */
#include "game/persistence/local_keys.h"

#include "game/persistence/decimal_text.h"

namespace game {

double readStatistic(const platform::KeyValueStore& store, std::string_view key) {
  return parseDecimalText(store.getString(key, "0")).value_or(0.0);
}

void writeStatistic(platform::KeyValueStore& store, std::string_view key, double value) {
  // Only 15 significant digits survive, so 0.1 + 0.2 reads back as 0.3.
  store.setString(key, defaultDecimalText(value));
}

int defaultFlagValue(std::string_view key) {
  return key == localkeys::kMusicEnabled || key == localkeys::kSoundEnabled ? 1 : 0;
}

bool readFlag(const platform::KeyValueStore& store, std::string_view key) {
  return store.getInt(key, defaultFlagValue(key)) == 1;
}

void writeFlag(platform::KeyValueStore& store, std::string_view key, bool on) {
  store.setInt(key, on ? 1 : 0);
}

}  // namespace game
