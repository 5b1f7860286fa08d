#pragma once
// GameHandler: the game scene's controller. It owns the player's economy while the scene is open
// (Economy: amounts, levels, timers, prices, statistics) and the scene references it drives
// (EconomyScene), both through EconomyController, which runs them through the steps shared with
// the tutorial. What only the game scene does goes in through EconomyHooks: the save step,
// statistics in the local store, ad offers, the free gem, the offline income; and its own
// operations: panels, settings, the rewarded buttons, the cloud record.
//
// Its own work is split over a few files:
//   game_handler.cpp      creation, registration list, start-up, the record's arrival, the save
//                         step, cloud load/save, pause/quit, the hooks
//   statistics_panel.cpp  toStats (the overall page; the level pages are shared)
//   panels.cpp            overlay panels, audio toggles, rating, tutorial, the rewarded buttons
//   chest.cpp             the three reward grants
//
// Threads. Everything here runs on the engine's main thread except the cloud read's completion
// (the cloud client's worker) and the ad events (the ad network's thread). Neither touches this
// object: both post onto the controller's one EventQueue, which the frame routine drains first
// thing. The record's task fills the shared RecordInbox (cloud_save.h) and raises `start`; the
// same frame then copies the record into the fields. The queue is closed when the controller
// goes, so a scene left before the read ends leaves nothing dangling; a task that throws is
// logged and the rest still run.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "game/ads/ad_slots.h"
#include "game/economy/economy_controller.h"
#include "game/persistence/cloud_retry.h"
#include "game/persistence/cloud_save.h"
#include "game/services.h"
#include "platform/cloud/database_reference.h"
#include "platform/cloud/user.h"

namespace game {

class GameHandler final : public EconomyController {
 public:
  // --- Candy game signals (class-wide) ----------------------------------------------------------
  // Written by the collision handlers through playerScore / gameOver, read and cleared by the
  // frame routine; they keep their values across scenes and `play` resets them. One set per thread
  // that runs a game: the game has one such thread, the balance simulator runs players side by side.
  static inline thread_local double crushedCandies = 0;
  static inline thread_local bool chestDropped = false;
  static inline thread_local bool candyCrushed = false;
  static inline thread_local bool isGameOver = false;

  explicit GameHandler(Services& services, const EconomyTuning& tuning = {});
  ~GameHandler() override;
  GameHandler(const GameHandler&) = delete;
  GameHandler& operator=(const GameHandler&) = delete;

  // --- Engine calls ------------------------------------------------------------------------------
  void start() override;   // start-up, once, before the first frame
  void update() override;  // the frame routine
  // Both directions save; a resume first catches up the time spent in the background.
  void onApplicationPause(bool paused) override;
  void onApplicationQuit() override;
  const char* controllerName() const override { return "GameHandler"; }
  const char* typeName() const override { return "GameHandler"; }

  // Fills every page of the unlocked levels and scrolls to page `level` (0 = overall, i + 1 = level i).
  void toStats(int level) override;

  // --- Panels, alert, audio toggles --------------------------------------------------------------
  void toScoreBoard();
  void toStoreRating();
  void toSettings();
  void toStore();
  void closeSettingsButton();
  void closeStoreButton();
  void onMusicButtonPressed();
  void onSoundButtonPressed();
  void onTutorialButtonPresed();

  // --- Candy game reports and rewarded buttons ---------------------------------------------------
  // The collision handlers' reports: "Score" or "SpecialScore", and a loss.
  static void playerScore(const std::string& type) { economy::reportCatch(signals(), type); }
  static void gameOver() { economy::reportLoss(signals()); }
  void toVideo();  // the free-gem button
  void chestAdButtonPressed();
  void offlineIncomeAdButtonPressed();
  void offlineIncomeAdButtonClose();

  // --- Cloud load and save ---------------------------------------------------------------------
  // Starts the read of "users" / uid; returns at once. The completion fills the inbox.
  void loadData(const std::string& uid);
  // Writes the record built from the fields to "users" / uid. Does not stamp the save fields
  // (the save step does) and writes nothing before the record of this visit has been applied.
  void saveDataJSON(const std::string& uid);

  // --- Services, tuning and slots ----------------------------------------------------------------
  Services& services() const { return services_; }
  AdSlots& ads() { return *adSlots_; }
  const AdSlots& ads() const { return *adSlots_; }
  // `start`: the record has arrived and the next frame must rebuild. Any thread may read it.
  bool startPending() const {
    return inbox_->arrived.load(std::memory_order_acquire) || inbox_->start.load(std::memory_order_acquire);
  }
  // The record of this visit has been applied; until then no save writes.
  bool recordLoaded() const override { return recordLoaded_; }

  // --- Cloud and settings ------------------------------------------------------------------------
  platform::cloud::Auth* auth = nullptr;                                // the default instance
  std::optional<platform::cloud::User> user;                            // signed in at start-up
  std::optional<platform::cloud::DatabaseReference> databaseReference;  // of the latest save
  std::string userID;
  bool musicEnabled = false;
  bool soundEnabled = false;

 private:
  static economy::CandyGameSignals signals() {
    return {crushedCandies, chestDropped, candyCrushed, isGameOver};
  }
  // Copies the arrived record into the fields (main thread, after `start` was seen), then the
  // one-time rebuild: labels, levels, offline income, energy and free-gem catch-up.
  void applyLoadedRecord();
  void rebuild();
  // What the time since `lastOnline` earned: away income for the whole minutes (and its offer
  // from six minutes on), the energy refilled, the free-gem countdown run down. The rebuild runs
  // it for the time the app was closed, a resume for the time it spent in the background.
  void catchUpTimeAway(bool resuming);
  // No path may leave a non-finite amount in the balance (its label would read "NaN" and every
  // price check would pass) or in a save: coin, candy and gem that overflowed saturate at the
  // largest finite amount. Run at the end of every frame and before every save.
  void keepAmountsFinite();
  // The save stamps alone: now, and the whole seconds left on the two countdowns.
  void stampSaveFields();

  // --- Where the game scene departs from the shared steps (EconomyHooks) -------------------------
  void save()
      override;  // the save step: stamps lastOnline, lastEnergyTimer, lastGemAdTimer, then saveDataJSON
  void statisticChanged(std::string_view key, double value) override;
  bool offersFreeGem() const override { return true; }
  void boosterSold(int level, bool endedTrip) override;
  void candyGameStarting() override;
  void candyGameEnded(double candies, bool chestDropped) override;
  void chestOpened() override;
  void chestClosing() override;

  // --- Reward grants (chest.cpp), called by the ad slots' reward routing -------------------------
  void chestIncome10x();
  void freeGem();
  void offlineIncome10x();

  // The whole seconds since `lastOnline` if they count as time away (lastOnline set, at least 1 s).
  std::optional<std::int64_t> awayTime() const;
  void registerBindings();

  Services& services_;
  // The one queue through which cloud completions and ad events reach this controller; drained
  // first thing in the frame routine.
  std::shared_ptr<EventQueue> events_;
  std::unique_ptr<AdSlots> adSlots_;
  std::shared_ptr<RecordInbox> inbox_;
  bool recordLoaded_ = false;
  CloudRetry recordRetry_;  // the record's read, tried again until it arrives
  // Paused and not resumed yet: the resume catches up from the save stamps (the pause's, or
  // those of the last frame that ran meanwhile).
  bool inBackground_ = false;
};

}  // namespace game
