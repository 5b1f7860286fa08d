#pragma once
// How many levels the game has, and the tables kept one entry a level. Every per-level table is a
// PerLevel, so kLevelCount sizes them all; a table written out by hand checks its length against
// it where it is defined (see tuning.h).
//
// Levels are numbered by a zero-based index i from 0 to kLevelCount - 1; the economy's `level`
// field counts the unlocked ones (levels 0 to `level` - 1).

#include <array>

namespace game {

inline constexpr int kLevelCount = 10;

template <class T>
using PerLevel = std::array<T, kLevelCount>;

constexpr bool validLevelIndex(int i) {
  return i >= 0 && i < kLevelCount;
}

}  // namespace game
