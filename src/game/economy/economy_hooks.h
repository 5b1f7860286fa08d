#pragma once
// Where a controller departs from the shared steps. The game scene saves, mirrors statistics in
// the local store and makes ad offers; the tutorial keeps nothing, has no free gem and shows its
// hints at the scripted stages. Each hook's default is the "does nothing" the tutorial wants.
//
// The shared steps call the hooks on the main thread, at the points named below.

#include <string_view>

namespace game {

class EconomyHooks {
 public:
  // After every change that must survive (sales, upgrades, unlocks, the end of a candy game).
  virtual void save() {}
  // A statistic changed; `key` is its local key (persistence/local_keys.h).
  virtual void statisticChanged(std::string_view /*key*/, double /*value*/) {}
  // Whether the free-gem countdown runs in the frame routine.
  virtual bool offersFreeGem() const { return false; }
  // A booster sold a load of level `level`; `endedTrip` when it also brought the vehicle back.
  virtual void boosterSold(int /*level*/, bool /*endedTrip*/) {}
  // A candy game is about to start (energy checked): the spawners get ready.
  virtual void candyGameStarting() {}
  // A candy game ended with `candies` won, before they are added to the stock.
  virtual void candyGameEnded(double /*candies*/, bool /*chestDropped*/) {}
  // While true the ball is held still and the pointer is not read.
  virtual bool holdsBall() const { return false; }
  // The chest has just opened (its candy added), or is about to close.
  virtual void chestOpened() {}
  virtual void chestClosing() {}

 protected:
  ~EconomyHooks() = default;
};

}  // namespace game
