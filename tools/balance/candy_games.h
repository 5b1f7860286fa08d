#pragma once
// What a simulated player's candy games yield. Playing every one with the physics bot at the
// fixed physics step costs about as much as the rest of the simulation together many times over,
// so by default each game is drawn from a table of games the bot really played: the same bot,
// the same scene, the same physics, recorded by `candyworks-balance --calibrate N` (see
// docs/balance.md). A drawn game's catches are then reported to the game through its own
// operations, as the collision handlers would.
//
// Nothing in the candy game's play depends on the economy's level (the level only scales what a
// catch is worth, and the game does that itself), so one table serves every level.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace balance {

struct CandyGameSample {
  int pumpkins = 0;    // pumpkins caught
  bool chest = false;  // a chest cube was caught
  double seconds = 0;  // game time from the start to the end of the game
};

struct CandyGameTable {
  std::string measuredWith;  // how the games were recorded, one line
  std::vector<CandyGameSample> games;

  // The table recorded for this release (candy_games.json beside the sources, built in).
  static const CandyGameTable& builtIn();
  // Throws SettingsError naming the field and why.
  static CandyGameTable fromJson(std::string_view text, const std::string& source);
  std::string toJson() const;

  // One recorded game, uniformly: the measured distribution as it is, its spread and its
  // correlations (long games catch more) kept.
  const CandyGameSample& draw(std::mt19937_64& random) const;

  // Mean pumpkins, share of games with a chest, mean seconds.
  double meanPumpkins() const;
  double chestShare() const;
  double meanSeconds() const;
};

}  // namespace balance
