/*
 * Serves the game's own promos as interstitial and rewarded ads. The ad objects hold little but a
 * Slot and forward to one shared Core, whose mutex guards the slots, the ad on screen, the random
 * generator and a queue of timed tasks. Loading queues a delayed completion; showing, ticking,
 * clicking and closing change the state at once and queue the matching event. A worker thread runs
 * the tasks in due order, or tick does where there are no threads, with the mutex released so that
 * handlers may call back in. The core must be stopped before the worker is joined.
 */
#include "platform/ads/house_ad_network.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "platform/threads.h"

namespace platform::ads {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Promo {
  const char* title;
  const char* body;
  const char* actionLabel;
  const char* destination;  // the game's button for what it promotes; "": the screen under the ad
};

// Our own cross-promotion: the house network only ever advertises Candyworks, so what a promo
// promotes is a place in the game: a candy game (the play button), the free gems, or the economy
// screen the ad was shown over.
constexpr std::array<Promo, 5> kPromos{{
    {"Golden Chests", "Catch a chest cube in the candy game and open it for bronze, silver or gold candy.",
     "Play now", "PlayButton"},
    {"Ten Trucks, One Empire", "Unlock every level and watch your delivery fleet roll out.", "Unlock now",
     ""},
    {"Boost Your Fleet", "Boosters send your vehicles out faster. Grab some gems and go!", "Get gems",
     "VideoAdButton"},
    {"Sweet Offline Income", "Your candy business earns while you are away. Come back for your coins!",
     "Collect", ""},
    {"Pumpkin Rush", "How many pumpkins can you catch before one hits the ground?", "Beat my score",
     "PlayButton"},
}};

// A load goes Idle, Loading, Loaded, or back to Idle when it fails; a show goes Loaded, OnScreen,
// and closing returns to Idle, so each show needs a fresh load.
enum class SlotState { Idle, Loading, Loaded, OnScreen };

using TaskKey = std::pair<SteadyClock::time_point, std::uint64_t>;  // due time, then cause order

// Per-ad bookkeeping, guarded by the core's mutex.
struct Slot {
  SlotState state = SlotState::Idle;
  bool destroyed = false;
  std::uint64_t loadId = 0;            // a completion whose id is stale was abandoned
  std::optional<TaskKey> pendingLoad;  // the queued completion, withdrawn by destroy()
  // Index into kPromos, drawn when the load completes, so the ad's content is settled before it is
  // shown.
  std::size_t promo = 0;
};

}  // namespace

class HouseInterstitial;
class HouseRewarded;

// Shared by the network and every ad it creates, so an ad that outlives the network still has a
// core to call. After stop() such calls queue nothing and raise no events.
class HouseAdNetwork::Core {
 public:
  explicit Core(HouseAdSettings settings)
      : settings_(std::move(settings)), fillRate_(settings_.fillRate), rng_(settings_.seed) {}

  void run();
  // Without threads: what run() does, for the tasks that are due now.
  void runDue();
  void stop();

  void initialize(const std::string& appId) {
    std::lock_guard lock(mutex_);
    appId_ = appId;
  }
  void setFillRate(double fillRate) {
    std::lock_guard lock(mutex_);
    fillRate_ = fillRate;
  }

  template <typename Ad>
  void load(const std::shared_ptr<Ad>& ad);
  template <typename Ad>
  bool isLoaded(const Ad& ad) const {
    std::lock_guard lock(mutex_);
    return !ad.slot.destroyed && ad.slot.state == SlotState::Loaded;
  }
  void showInterstitial(const std::shared_ptr<HouseInterstitial>& ad);
  void showRewarded(const std::shared_ptr<HouseRewarded>& ad);
  void destroy(HouseInterstitial& ad);

  std::optional<ShownAd> onScreen() const {
    std::lock_guard lock(mutex_);
    if (!screen_) {
      return std::nullopt;
    }
    return screen_->view;
  }
  void tick(float realSeconds);
  bool close(bool payReward);
  bool click();

  std::size_t inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
  }
  // True once no task is queued or running, false on timeout. A handler on the worker thread must
  // not wait here: its own task counts as in flight until it returns, so the wait could only time
  // out.
  bool waitUntilIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    if constexpr (!platform::kHaveThreads) {
      return inFlight_ == 0;  // no one else to wait for
    }
    return idle_.wait_for(lock, timeout, [this] { return inFlight_ == 0; });
  }

 private:
  // Owns the shown ad, which therefore stays alive until it is closed even if the game drops its
  // reference.
  struct Screen {
    std::shared_ptr<HouseInterstitial> interstitial;  // exactly one of the two is set
    std::shared_ptr<HouseRewarded> rewarded;
    ShownAd view;
  };
  // mutex_ held. None once stopping: the task is dropped and nothing counts as in flight.
  std::optional<TaskKey> scheduleLocked(SteadyClock::duration delay, std::function<void()> task);
  template <typename Ad>
  void finishLoad(const std::shared_ptr<Ad>& ad, std::uint64_t loadId);
  ShownAd viewOf(AdKind kind, const std::string& unitId, std::size_t promo) const;
  // Portable uniform draw in [0, 1): the same seed gives the same fills on every standard library.
  double drawUnit() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  const HouseAdSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::condition_variable idle_;
  std::map<TaskKey, std::function<void()>> tasks_;
  // Second half of the task key. It keeps keys unique, so emplace cannot drop a task, and runs
  // tasks with the same due time in the order they were queued.
  std::uint64_t nextTask_ = 0;
  // Queued tasks plus the one being run; it drops only after a task has returned, so zero means
  // the handlers have finished too.
  std::size_t inFlight_ = 0;
  bool stopping_ = false;
  std::string appId_;
  double fillRate_;
  std::mt19937_64 rng_;
  // One place for both kinds of ad: while it is set, no other ad can be shown.
  std::optional<Screen> screen_;
};

// Must be owned by a shared_ptr, since load and show pass shared_from_this() into queued tasks
// that keep the ad alive until they have run.
class HouseInterstitial final : public InterstitialAd,
                                public std::enable_shared_from_this<HouseInterstitial> {
 public:
  HouseInterstitial(std::shared_ptr<HouseAdNetwork::Core> core, std::string unitId)
      : InterstitialAd(std::move(unitId)), core_(std::move(core)) {}

  void load(const AdRequest&) override { core_->load(shared_from_this()); }
  bool isLoaded() const override { return core_->isLoaded(*this); }
  void show() override { core_->showInterstitial(shared_from_this()); }
  void destroy() override { core_->destroy(*this); }

  // Worker thread only.
  void deliverLoaded() const { raiseLoaded(); }
  void deliverFailedToLoad(const AdError& error) const { raiseFailedToLoad(error); }
  void deliverOpening() const { raiseOpening(); }
  void deliverClosed() const { raiseClosed(); }
  void deliverLeavingApplication() const { raiseLeavingApplication(); }

  Slot slot;  // guarded by the core's mutex

 private:
  std::shared_ptr<HouseAdNetwork::Core> core_;
};

// Unlike the interstitial it has no destroy, and a refused show is reported through the
// failed-to-show event instead of being ignored.
class HouseRewarded final : public RewardedAd, public std::enable_shared_from_this<HouseRewarded> {
 public:
  HouseRewarded(std::shared_ptr<HouseAdNetwork::Core> core, std::string unitId)
      : RewardedAd(std::move(unitId)), core_(std::move(core)) {}

  void load(const AdRequest&) override { core_->load(shared_from_this()); }
  bool isLoaded() const override { return core_->isLoaded(*this); }
  void show() override { core_->showRewarded(shared_from_this()); }

  // Worker thread only.
  void deliverLoaded() const { raiseLoaded(); }
  void deliverFailedToLoad(const AdError& error) const { raiseFailedToLoad(error); }
  void deliverFailedToShow(const AdError& error) const { raiseFailedToShow(error); }
  void deliverOpening() const { raiseOpening(); }
  void deliverClosed() const { raiseClosed(); }
  void deliverUserEarnedReward(const Reward& reward) const { raiseUserEarnedReward(reward); }

  Slot slot;  // guarded by the core's mutex

 private:
  std::shared_ptr<HouseAdNetwork::Core> core_;
};

// The worker's loop. Each wait is followed by a fresh look at the queue, because a wake-up may be
// spurious, mean stop, or announce a task due sooner than the one waited for.
void HouseAdNetwork::Core::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = tasks_.begin();
    if (next->first.first > SteadyClock::now()) {
      // A copy: wait_until reads the deadline again after waking, and by then stop() or a
      // cancelled load may have freed the task it came from.
      const SteadyClock::time_point deadline = next->first.first;
      wake_.wait_until(lock, deadline);
      continue;
    }
    // Taken out of the map before unlocking, as other threads may change the map while the task
    // runs. From here destroy() can no longer withdraw it.
    std::function<void()> task = std::move(next->second);
    tasks_.erase(next);
    lock.unlock();
    task();
    task = nullptr;  // the captured ads may go away here; do it before taking the lock again
    lock.lock();
    if (--inFlight_ == 0) {
      idle_.notify_all();
    }
  }
}

// Takes the lock and releases it around each task as run() does, but never waits: it returns at
// the first task not yet due. The clock is read again each round, so an event queued by a handler
// can go out in the same call.
void HouseAdNetwork::Core::runDue() {
  std::unique_lock lock(mutex_);
  while (!stopping_ && !tasks_.empty() && tasks_.begin()->first.first <= SteadyClock::now()) {
    std::function<void()> task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    if (--inFlight_ == 0) {
      idle_.notify_all();
    }
  }
}

void HouseAdNetwork::Core::stop() {
  // Declared outside the locked block, so the dropped tasks and the ads they capture are destroyed
  // after the mutex is released.
  std::map<TaskKey, std::function<void()>> dropped;
  std::optional<Screen> screen;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Must come before the swap empties the map. A task already running stays counted, and the
    // loop that runs it takes it off.
    inFlight_ -= tasks_.size();
    dropped.swap(tasks_);
    screen.swap(screen_);  // the screen holds ads, which hold this core: break the cycle
  }
  // Wakes the worker so it sees stopping_ and leaves its loop, and the idle waiters so they check
  // the lowered count at once instead of sitting out their timeout.
  wake_.notify_all();
  idle_.notify_all();
}

std::optional<TaskKey> HouseAdNetwork::Core::scheduleLocked(SteadyClock::duration delay,
                                                            std::function<void()> task) {
  if (stopping_) {
    return std::nullopt;
  }
  // A zero delay sorts ahead of loads still waiting: an event queued while a load has 500 ms to go
  // runs first.
  const TaskKey key{SteadyClock::now() + delay, nextTask_++};
  tasks_.emplace(key, std::move(task));
  ++inFlight_;
  wake_.notify_one();
  return key;
}

// Ignored while the ad is loading, on screen or destroyed. An ad already loaded may load again,
// and counts as not loaded until the new completion arrives.
template <typename Ad>
void HouseAdNetwork::Core::load(const std::shared_ptr<Ad>& ad) {
  std::lock_guard lock(mutex_);
  Slot& slot = ad->slot;
  if (slot.destroyed || slot.state == SlotState::Loading || slot.state == SlotState::OnScreen) {
    return;
  }
  const std::uint64_t loadId = ++slot.loadId;
  // Even with no delay the worker cannot run the completion before the state below is set, because
  // finishLoad needs the mutex held here. Capturing the bare this is enough: the captured ad holds
  // the core.
  slot.pendingLoad = scheduleLocked(settings_.loadDelay, [this, ad, loadId] { finishLoad(ad, loadId); });
  if (slot.pendingLoad) {
    slot.state = SlotState::Loading;
  }
}

// Decides the load's outcome under the lock and raises the event after releasing it. The
// application id is checked now, not when the load was asked for, so an initialize() during the
// delay still counts.
template <typename Ad>
void HouseAdNetwork::Core::finishLoad(const std::shared_ptr<Ad>& ad, std::uint64_t loadId) {
  std::optional<AdError> error;
  {
    std::lock_guard lock(mutex_);
    Slot& slot = ad->slot;
    // Reached when the ad was destroyed after the worker had taken the task from the queue, too
    // late to withdraw it.
    if (slot.destroyed || slot.loadId != loadId || slot.state != SlotState::Loading) {
      return;
    }
    slot.pendingLoad.reset();
    // Always draw, so one load's outcome does not shift the draws of the loads after it.
    const bool filled = drawUnit() < fillRate_;
    const std::size_t promo = static_cast<std::size_t>(rng_() % kPromos.size());
    // The first matching cause is the one reported: a missing application id hides an empty unit
    // id, and both hide a missed fill.
    if (appId_.empty()) {
      error = AdError{AdErrorCode::NotInitialized, "ad network not initialised with an application id"};
    } else if (ad->unitId().empty()) {
      error = AdError{AdErrorCode::InvalidUnit, "ad created for an empty unit id"};
    } else if (!filled) {
      error = AdError{AdErrorCode::NoFill, "no house ad to serve for unit " + ad->unitId()};
    }
    // Set before the event goes out, so a loaded handler can call show() and a failure handler can
    // call load() straight away.
    slot.state = error ? SlotState::Idle : SlotState::Loaded;
    slot.promo = promo;
  }
  if (error) {
    ad->deliverFailedToLoad(*error);
  } else {
    ad->deliverLoaded();
  }
}

ShownAd HouseAdNetwork::Core::viewOf(AdKind kind, const std::string& unitId, std::size_t promo) const {
  const Promo& content = kPromos[promo % kPromos.size()];
  ShownAd view;
  view.kind = kind;
  view.unitId = unitId;
  view.title = content.title;
  view.body = content.body;
  view.actionLabel = content.actionLabel;
  view.destination = content.destination;
  // An interstitial keeps the view's default countdown and reward.
  if (kind == AdKind::Rewarded) {
    view.secondsLeft = settings_.rewardSeconds;
    view.reward = Reward{settings_.rewardType, settings_.rewardAmount};
  }
  return view;
}

// A show that cannot happen is dropped without an event.
void HouseAdNetwork::Core::showInterstitial(const std::shared_ptr<HouseInterstitial>& ad) {
  std::lock_guard lock(mutex_);
  Slot& slot = ad->slot;
  if (slot.destroyed || slot.state != SlotState::Loaded || screen_) {
    return;
  }
  // Queued before the state changes, so a stopping network leaves the ad loaded and the screen
  // empty.
  if (!scheduleLocked({}, [ad] { ad->deliverOpening(); })) {
    return;
  }
  slot.state = SlotState::OnScreen;
  screen_ = Screen{ad, nullptr, viewOf(AdKind::Interstitial, ad->unitId(), slot.promo)};
}

void HouseAdNetwork::Core::showRewarded(const std::shared_ptr<HouseRewarded>& ad) {
  std::lock_guard lock(mutex_);
  Slot& slot = ad->slot;
  std::optional<AdError> error;
  if (slot.state != SlotState::Loaded) {
    error = AdError{AdErrorCode::NotLoaded, "rewarded ad shown before it loaded"};
  } else if (screen_) {
    error = AdError{AdErrorCode::AlreadyShowing, "another ad is on screen"};
  }
  if (error) {
    // Queued rather than raised here, since the mutex is held and the handler may call back into
    // the ad.
    scheduleLocked({}, [ad, error = *error] { ad->deliverFailedToShow(error); });
    return;
  }
  // A rewarded video with no countdown has been watched as soon as it opens.
  ShownAd view = viewOf(AdKind::Rewarded, ad->unitId(), slot.promo);
  if (!scheduleLocked({}, [ad] { ad->deliverOpening(); })) {
    return;
  }
  if (view.secondsLeft <= 0.0f) {
    view.secondsLeft = 0.0f;
    // Stops tick() and close() from paying a second time. The reward is queued after the opening
    // event and so arrives after it.
    view.rewardEarned = true;
    scheduleLocked({}, [ad, reward = view.reward] { ad->deliverUserEarnedReward(reward); });
  }
  slot.state = SlotState::OnScreen;
  screen_ = Screen{nullptr, ad, std::move(view)};
}

// Marks the ad as finished for good: later loads and shows are ignored. An ad on screen stays
// there until it is closed and still raises its closed event.
void HouseAdNetwork::Core::destroy(HouseInterstitial& ad) {
  // Being declared before the lock guard, it is destroyed after the guard has unlocked.
  std::function<void()> withdrawn;  // holds the ad itself: released after the lock
  std::lock_guard lock(mutex_);
  Slot& slot = ad.slot;
  slot.destroyed = true;
  // Withdraw a queued load so waiting for idle does not wait out the delay of a load no one wants.
  if (slot.pendingLoad) {
    // The key may be gone from the map if the worker has already taken the task; finishLoad then
    // sees destroyed and gives up.
    if (auto it = tasks_.find(*slot.pendingLoad); it != tasks_.end()) {
      withdrawn = std::move(it->second);
      tasks_.erase(it);
      if (--inFlight_ == 0) {
        idle_.notify_all();
      }
    }
    slot.pendingLoad.reset();
  }
  // close() returns an ad on screen to Idle.
  if (slot.state != SlotState::OnScreen) {
    slot.state = SlotState::Idle;
  }
}

// Counts down the rewarded ad on screen and queues its reward once. With 5 seconds left, a tick of
// 3 leaves 2, and the next tick of 3 ends at 0 with the reward earned. The ad stays up until it is
// closed.
void HouseAdNetwork::Core::tick(float realSeconds) {
  if (!(realSeconds > 0.0f)) {
    return;  // also rejects NaN
  }
  std::lock_guard lock(mutex_);
  if (!screen_ || !screen_->rewarded || screen_->view.rewardEarned) {
    return;
  }
  ShownAd& view = screen_->view;
  view.secondsLeft -= realSeconds;
  if (view.secondsLeft > 0.0f) {
    return;
  }
  view.secondsLeft = 0.0f;
  view.rewardEarned = true;
  scheduleLocked({}, [ad = screen_->rewarded, reward = view.reward] { ad->deliverUserEarnedReward(reward); });
}

// Takes the ad off the screen and answers whether there was one. payReward grants a reward the
// countdown has not yet earned; one already earned is not paid again.
bool HouseAdNetwork::Core::close(bool payReward) {
  // Outlives the locked block, so the screen's reference to the ad is let go without the mutex
  // held.
  std::optional<Screen> closing;
  {
    std::lock_guard lock(mutex_);
    if (!screen_) {
      return false;
    }
    closing.swap(screen_);
    if (closing->rewarded) {
      auto ad = closing->rewarded;
      if (payReward && !closing->view.rewardEarned) {
        // Queued ahead of the closed event, so the game hears of the reward before the ad closes.
        scheduleLocked({}, [ad, reward = closing->view.reward] { ad->deliverUserEarnedReward(reward); });
      }
      ad->slot.state = SlotState::Idle;
      scheduleLocked({}, [ad] { ad->deliverClosed(); });
    } else {
      auto ad = closing->interstitial;
      ad->slot.state = SlotState::Idle;
      scheduleLocked({}, [ad] { ad->deliverClosed(); });
    }
  }
  return true;
}

// Only an interstitial can be clicked; with a rewarded ad or nothing on screen this answers false
// and changes nothing. The lock ends with the inner block because close() takes the same
// non-recursive mutex.
bool HouseAdNetwork::Core::click() {
  {
    std::lock_guard lock(mutex_);
    if (!screen_ || !screen_->interstitial) {
      return false;
    }
    scheduleLocked({}, [ad = screen_->interstitial] { ad->deliverLeavingApplication(); });
  }
  // The player goes where the ad leads; the ad is done.
  return close(false);
}

HouseAdNetwork::HouseAdNetwork(HouseAdSettings settings)
    : core_(std::make_shared<Core>(std::move(settings))) {
  if constexpr (platform::kHaveThreads) {
    // The thread gets a plain pointer and does not own the core, which is valid because the
    // destructor joins the thread before core_ is released.
    worker_ = std::thread([core = core_.get()] { core->run(); });
  }
}

HouseAdNetwork::~HouseAdNetwork() {
  // Without this the worker would never leave its loop and the join would not return.
  core_->stop();
  if (worker_.joinable()) {
    worker_.join();
  }
}

void HouseAdNetwork::initialize(const std::string& appId) {
  core_->initialize(appId);
}

std::shared_ptr<InterstitialAd> HouseAdNetwork::createInterstitial(const std::string& unitId) {
  return std::make_shared<HouseInterstitial>(core_, unitId);
}

std::shared_ptr<RewardedAd> HouseAdNetwork::createRewarded(const std::string& unitId) {
  return std::make_shared<HouseRewarded>(core_, unitId);
}

std::optional<ShownAd> HouseAdNetwork::onScreen() const {
  return core_->onScreen();
}
// Where there are no threads, this is the only place where load completions and events run, so it
// must be called regularly. The countdown goes first, so a reward earned in this tick is delivered
// in the same call.
void HouseAdNetwork::tick(float realSeconds) {
  core_->tick(realSeconds);
  if constexpr (!platform::kHaveThreads) {
    core_->runDue();
  }
}
bool HouseAdNetwork::closeOnScreen() {
  return core_->close(false);
}
bool HouseAdNetwork::clickOnScreen() {
  return core_->click();
}
// Passing true pays a rewarded ad even if its countdown is still running.
bool HouseAdNetwork::finishOnScreen(bool reward) {
  return core_->close(reward);
}
// The draw lies in [0, 1) and fills when below the rate, so 1.0 fills every time and 0.0 never.
void HouseAdNetwork::setFill(bool fill) {
  core_->setFillRate(fill ? 1.0 : 0.0);
}

void HouseAdNetwork::setFillRate(double fillRate) {
  // Written as a negated comparison because NaN fails every ordered comparison and would slip
  // through a plain test for below zero.
  if (!(fillRate >= 0.0)) {
    fillRate = 0.0;  // NaN or negative: nothing fills
  }
  if (fillRate > 1.0) {
    fillRate = 1.0;
  }
  core_->setFillRate(fillRate);
}

std::size_t HouseAdNetwork::inFlight() const {
  return core_->inFlight();
}

bool HouseAdNetwork::waitUntilIdle(std::chrono::milliseconds timeout) const {
  return core_->waitUntilIdle(timeout);
}

}  // namespace platform::ads
