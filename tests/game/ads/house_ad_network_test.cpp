/*
 * Runs the house ad network with its worker thread and checks which events each ad raises, in what
 * order and on which thread. A test drives an ad from the main thread through load, show and an
 * ending, waits for the network to fall idle, then compares what the shared recorder collected.
 * Screen state is read straight from the network, while events arrive asynchronously, so a wait
 * has to come before events are compared. The last tests put the game's ad slots on the same
 * network, where each wait is followed by a slot update on the main thread.
 */
#include "platform/ads/house_ad_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "game/ads/ad_slots.h"

namespace platform::ads {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

std::string codeName(AdErrorCode code) {
  switch (code) {
    case AdErrorCode::NotInitialized:
      return "NotInitialized";
    case AdErrorCode::InvalidUnit:
      return "InvalidUnit";
    case AdErrorCode::NoFill:
      return "NoFill";
    case AdErrorCode::NotLoaded:
      return "NotLoaded";
    case AdErrorCode::AlreadyShowing:
      return "AlreadyShowing";
    case AdErrorCode::Stopped:
      return "Stopped";
  }
  // Reached only by a value outside the listed codes. With no default label in the switch,
  // compilers can still warn when a new code is left out.
  return "?";
}

// Writes every event of the ads it is attached to, with the thread it arrived on.
class Recorder {
 public:
  // The callbacks hold a bare pointer to this recorder, so it must outlive any network that can
  // still raise events on the ad.
  void attach(InterstitialAd& ad) {
    ad.onLoaded([this] { add("loaded"); });
    ad.onFailedToLoad([this](const AdError& e) { add("failedToLoad:" + codeName(e.code)); });
    ad.onOpening([this] { add("opening"); });
    ad.onClosed([this] { add("closed"); });
    ad.onLeavingApplication([this] { add("leavingApplication"); });
  }
  void attach(RewardedAd& ad) {
    ad.onLoaded([this] { add("loaded"); });
    ad.onFailedToLoad([this](const AdError& e) { add("failedToLoad:" + codeName(e.code)); });
    ad.onFailedToShow([this](const AdError& e) { add("failedToShow:" + codeName(e.code)); });
    ad.onOpening([this] { add("opening"); });
    ad.onClosed([this] { add("closed"); });
    ad.onUserEarnedReward([this](const Reward& r) { add("earned:" + r.type); });
  }
  // Swapping empties the list under the lock, so each check sees only the events since the
  // previous take. The thread ids are left alone and keep growing.
  Events take() {
    std::lock_guard lock(mutex_);
    Events taken;
    taken.swap(events_);
    return taken;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // Runs on whichever thread raises the event. One lock covers both pushes, so a reader on the
  // main thread never sees an event without its thread id.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mutex_;
  Events events_;
  std::vector<std::thread::id> threads_;
};

// No load delay keeps the tests fast, and the fixed seed makes the network's draws repeatable. The
// reward countdown keeps its default, which the rewarded tests expect to be 5 seconds.
HouseAdSettings quickSettings() {
  HouseAdSettings settings;
  settings.loadDelay = 0ms;
  settings.seed = 7;
  return settings;
}

// Deliberately not derived from a gtest class: the suites below combine it with either Test or
// TestWithParam, and a second Test base would make them ambiguous. It doesn't initialize the
// network, so a suite that needs ads to load does that in SetUp.
class HouseAdNetworkFixture {
 protected:
  // A failed ASSERT returns only from this helper. The calling test carries on with its next line,
  // though it is already marked as failed.
  void idle() { ASSERT_TRUE(network.waitUntilIdle(10s)) << network.inFlight() << " still in flight"; }

  // Needs an initialized network that fills. Taking the "loaded" event here leaves the recorder
  // empty, so a test's later expectation starts at the show; it also means no earlier events may
  // be waiting when this is called.
  std::shared_ptr<RewardedAd> loadedRewarded() {
    auto ad = network.createRewarded("house/rewarded");
    recorder.attach(*ad);
    ad->load(AdRequest{});
    idle();
    EXPECT_TRUE(ad->isLoaded());
    EXPECT_EQ(recorder.take(), Events{"loaded"});
    return ad;
  }
  std::shared_ptr<InterstitialAd> loadedInterstitial() {
    auto ad = network.createInterstitial("house/interstitial");
    recorder.attach(*ad);
    ad->load(AdRequest{});
    idle();
    EXPECT_TRUE(ad->isLoaded());
    EXPECT_EQ(recorder.take(), Events{"loaded"});
    return ad;
  }

  Recorder recorder;  // declared first: outlives the network's worker thread
  HouseAdNetwork network{quickSettings()};
};

struct LoadCase {
  const char* name;
  bool initialize;
  bool fill;
  bool rewarded;
  std::string unitId;
  std::string event;
};

// gtest finds this by argument lookup and prints the case name in failure messages instead of the
// struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class HouseAdLoadTest : public HouseAdNetworkFixture, public ::testing::TestWithParam<LoadCase> {};

TEST_P(HouseAdLoadTest, LoadReportsOnTheNetworkThread) {
  const auto& c = GetParam();
  if (c.initialize) {
    network.initialize("candyworks-house-app");
  }
  network.setFill(c.fill);
  // Hides which of the two unrelated ad types was made. The stored lambda also holds the shared
  // pointer, keeping the ad alive after its branch ends, while the load is still pending.
  std::function<bool()> isLoaded;
  if (c.rewarded) {
    auto ad = network.createRewarded(c.unitId);
    recorder.attach(*ad);
    ad->load(AdRequest{});
    isLoaded = [ad] { return ad->isLoaded(); };
  } else {
    auto ad = network.createInterstitial(c.unitId);
    recorder.attach(*ad);
    ad->load(AdRequest{});
    isLoaded = [ad] { return ad->isLoaded(); };
  }
  idle();
  EXPECT_EQ(recorder.take(), Events{c.event});
  EXPECT_EQ(isLoaded(), c.event == "loaded");
  // The ids survive the take above, and the matched event guarantees at least one, so this loop
  // can't pass by being empty.
  for (const auto& id : recorder.threads()) {
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

// Each failing case breaks one condition only. "NotInitialised", for example, has fill and a valid
// unit, so its error can only come from the skipped initialize call.
INSTANTIATE_TEST_SUITE_P(
    Cases, HouseAdLoadTest,
    ::testing::Values(LoadCase{"InterstitialFilled", true, true, false, "unit", "loaded"},
                      LoadCase{"InterstitialNoFill", true, false, false, "unit", "failedToLoad:NoFill"},
                      LoadCase{"RewardedFilled", true, true, true, "unit", "loaded"},
                      LoadCase{"RewardedNoFill", true, false, true, "unit", "failedToLoad:NoFill"},
                      LoadCase{"NotInitialised", false, true, true, "unit", "failedToLoad:NotInitialized"},
                      LoadCase{"EmptyUnit", true, true, false, "", "failedToLoad:InvalidUnit"}),
    [](const auto& info) { return std::string(info.param.name); });

// One way for a shown rewarded ad to end. The function acts on the network from the test's thread
// and must leave the screen empty, because the test checks that afterwards.
struct RewardedEnding {
  const char* name;
  std::function<void(HouseAdNetwork&)> end;
  Events events;  // after the show
};

void PrintTo(const RewardedEnding& c, std::ostream* os) {
  *os << c.name;
}

class HouseRewardedShowTest : public HouseAdNetworkFixture, public ::testing::TestWithParam<RewardedEnding> {
 protected:
  void SetUp() override { network.initialize("app"); }
};

TEST_P(HouseRewardedShowTest, EventsFollowTheVideosNaturalOrder) {
  auto ad = loadedRewarded();
  ad->show();
  // No wait is needed: show puts the ad on screen before it returns, and only the events come
  // later.
  const auto shown = network.onScreen();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->kind, AdKind::Rewarded);
  EXPECT_FALSE(shown->title.empty());
  EXPECT_FLOAT_EQ(shown->secondsLeft, 5.0f);
  EXPECT_FALSE(shown->rewardEarned);
  EXPECT_FALSE(ad->isLoaded()) << "a shown ad is used up";

  GetParam().end(network);
  idle();
  EXPECT_EQ(recorder.take(), GetParam().events);
  EXPECT_FALSE(network.onScreen().has_value());
  EXPECT_FALSE(network.closeOnScreen());
}

const Events kWatched{"opening", "earned:coins", "closed"};
const Events kSkipped{"opening", "closed"};

INSTANTIATE_TEST_SUITE_P(
    Endings, HouseRewardedShowTest,
    ::testing::Values(
        RewardedEnding{"FinishWithReward", [](HouseAdNetwork& n) { n.finishOnScreen(true); }, kWatched},
        RewardedEnding{"FinishWithoutReward", [](HouseAdNetwork& n) { n.finishOnScreen(false); }, kSkipped},
        RewardedEnding{"ClosedJustBeforeTheEnd",
                       [](HouseAdNetwork& n) {
                         // 5.0 - 4.9 leaves about 0.1 seconds, so closing now earns nothing.
                         n.tick(4.9f);
                         EXPECT_FALSE(n.onScreen()->rewardEarned);
                         n.closeOnScreen();
                       },
                       kSkipped},
        RewardedEnding{"CountdownRunsOutThenClosed",
                       [](HouseAdNetwork& n) {
                         // Two steps of 2.5 add up to exactly 5.0 in floating point, so the second
                         // lands on zero rather than just short of it.
                         n.tick(2.5f);
                         EXPECT_FLOAT_EQ(n.onScreen()->secondsLeft, 2.5f);
                         n.tick(2.5f);
                         // Watched to the end: still on screen until the player closes it.
                         ASSERT_TRUE(n.onScreen().has_value());
                         EXPECT_TRUE(n.onScreen()->rewardEarned);
                         EXPECT_FLOAT_EQ(n.onScreen()->secondsLeft, 0.0f);
                         n.closeOnScreen();
                       },
                       kWatched},
        RewardedEnding{"CountdownRunsOutThenFinishedWithReward",
                       [](HouseAdNetwork& n) {
                         // One step far past the 5 seconds earns the reward by itself. The finish
                         // call then only has the closing left to do, so "earned" is expected
                         // once.
                         n.tick(60.0f);
                         n.finishOnScreen(true);  // must not pay a second time
                       },
                       kWatched}),
    [](const auto& info) { return std::string(info.param.name); });

class HouseAdNetworkTest : public HouseAdNetworkFixture, public ::testing::Test {
 protected:
  void SetUp() override { network.initialize("app"); }
};

TEST_F(HouseAdNetworkTest, InterstitialShowsUntilClosed) {
  auto ad = loadedInterstitial();
  ad->show();
  ASSERT_TRUE(network.onScreen().has_value());
  EXPECT_EQ(network.onScreen()->kind, AdKind::Interstitial);
  network.tick(30.0f);  // an interstitial has no countdown: it waits for the player
  EXPECT_TRUE(network.closeOnScreen());
  idle();
  EXPECT_EQ(recorder.take(), Events({"opening", "closed"}));
  EXPECT_FALSE(network.onScreen().has_value());
  EXPECT_FALSE(network.closeOnScreen());
}

// The call to action takes the player where the promo leads, and the ad is over.
TEST_F(HouseAdNetworkTest, TheCallToActionLeavesAndCloses) {
  auto ad = loadedInterstitial();
  ad->show();
  ASSERT_TRUE(network.onScreen().has_value());
  // The click takes the ad off the screen at once, with no separate close call, which is why a
  // second click finds nothing and returns false.
  EXPECT_TRUE(network.clickOnScreen());
  EXPECT_FALSE(network.onScreen().has_value());
  idle();
  EXPECT_EQ(recorder.take(), Events({"opening", "leavingApplication", "closed"}));
  EXPECT_FALSE(network.clickOnScreen());
}

TEST_F(HouseAdNetworkTest, ShowThatCannotHappen) {
  // A rewarded ad says why; an interstitial that is not loaded is ignored.
  auto notLoaded = network.createRewarded("house/rewarded");
  recorder.attach(*notLoaded);
  notLoaded->show();
  idle();
  EXPECT_EQ(recorder.take(), Events{"failedToShow:NotLoaded"});

  // This ad is not attached to the recorder, so the empty screen is the only thing checked for it.
  auto idleInterstitial = network.createInterstitial("house/interstitial");
  idleInterstitial->show();
  EXPECT_FALSE(network.onScreen().has_value());

  // Both ads are loaded before either is shown, because each helper expects "loaded" to be the
  // only event waiting.
  auto interstitial = loadedInterstitial();
  auto rewarded = loadedRewarded();
  interstitial->show();
  rewarded->show();
  idle();
  // There is no "closed" here: the interstitial keeps the screen, and the refused rewarded ad
  // doesn't disturb it.
  EXPECT_EQ(recorder.take(), Events({"opening", "failedToShow:AlreadyShowing"}));
  EXPECT_EQ(network.onScreen()->kind, AdKind::Interstitial);
  EXPECT_TRUE(rewarded->isLoaded()) << "a refused show keeps the ad for later";
}

TEST_F(HouseAdNetworkTest, DestroyWithdrawsAPendingLoad) {
  HouseAdSettings slow = quickSettings();
  // An hour's delay guarantees that the load is still pending at the checks below, however slowly
  // the test runs.
  slow.loadDelay = 1h;
  HouseAdNetwork slowNetwork(slow);
  slowNetwork.initialize("app");
  auto ad = slowNetwork.createInterstitial("house/interstitial");
  recorder.attach(*ad);
  ad->load(AdRequest{});
  EXPECT_EQ(slowNetwork.inFlight(), 1u);
  ad->destroy();
  EXPECT_EQ(slowNetwork.inFlight(), 0u);
  // A zero timeout succeeds only if the network is idle already, so the withdrawn load leaves
  // nothing to wait for.
  EXPECT_TRUE(slowNetwork.waitUntilIdle(0ms));
  ad->load(AdRequest{});
  EXPECT_EQ(slowNetwork.inFlight(), 0u) << "a destroyed ad loaded again";
  EXPECT_EQ(recorder.take(), Events{});
}

TEST_F(HouseAdNetworkTest, DestroyedWhileOnScreenStaysUntilClosed) {
  auto ad = loadedInterstitial();
  ad->show();
  // Destroying the ad neither clears the screen nor silences the show in progress: "opening" and
  // "closed" still reach the recorder. It only stops further loads, as the ignored one below
  // shows.
  ad->destroy();
  EXPECT_TRUE(network.onScreen().has_value());
  network.closeOnScreen();
  ad->load(AdRequest{});
  idle();
  EXPECT_EQ(recorder.take(), Events({"opening", "closed"}));
  EXPECT_FALSE(ad->isLoaded());
}

TEST_F(HouseAdNetworkTest, AdsOutlivingTheNetworkGoQuiet) {
  // Declared outside the block so that the ad is still held after its network is gone.
  std::shared_ptr<RewardedAd> ad;
  {
    HouseAdSettings slow = quickSettings();
    slow.loadDelay = 1h;
    HouseAdNetwork shortLived(slow);
    shortLived.initialize("app");
    ad = shortLived.createRewarded("house/rewarded");
    recorder.attach(*ad);
    ad->load(AdRequest{});
  }  // must not wait out the hour
  // With the network gone, these calls raise no event at all, not even a failure, so the recorder
  // stays empty.
  ad->load(AdRequest{});
  ad->show();
  EXPECT_FALSE(ad->isLoaded());
  EXPECT_EQ(recorder.take(), Events{});
}

TEST_F(HouseAdNetworkTest, SameSeedGivesTheSameFills) {
  auto outcomes = [](std::uint64_t seed) {
    HouseAdSettings settings = quickSettings();
    settings.seed = seed;
    settings.fillRate = 0.5;
    HouseAdNetwork seeded(settings);
    seeded.initialize("app");
    std::vector<bool> filled;
    for (int i = 0; i < 40; ++i) {
      auto ad = seeded.createInterstitial("house/interstitial");
      ad->load(AdRequest{});
      // Waiting after each load keeps a single request in flight, so the order of the fills
      // doesn't depend on thread timing.
      EXPECT_TRUE(seeded.waitUntilIdle(10s));
      filled.push_back(ad->isLoaded());
    }
    return filled;
  };
  const auto first = outcomes(99);
  EXPECT_EQ(outcomes(99), first);
  // Guards against a fill rate that is ignored: 40 equal results would also pass the comparison
  // above. At a rate of 0.5 that is about a 2 in 2^40 chance, and the fixed seed keeps the outcome
  // the same on every run.
  EXPECT_NE(std::count(first.begin(), first.end(), true), 0);
  EXPECT_NE(std::count(first.begin(), first.end(), false), 0);
}

// The game's slots running on the house network, threads and all.
class GameSlotsOnHouseNetworkTest : public ::testing::Test {
 protected:
  // One round trip: the network delivers what is pending, then the slots act on it on this thread.
  // Loads requested during that update need another settle before their result is visible.
  void settle() {
    ASSERT_TRUE(network.waitUntilIdle(10s));
    slots.update();
  }

  // The network is declared before the slots that use it, so it is built first and destroyed last.
  // The slots' clock is fixed at 0, so no retry delay ever elapses.
  HouseAdNetwork network{quickSettings()};
  game::AdSlots slots{network, game::AdSlots::Scene::Game, game::AdSettings{}, [] { return 0.0; }};
  int chestGrants = 0;
};

TEST_F(GameSlotsOnHouseNetworkTest, ChestAdPaysOnceAndTheSlotReloads) {
  slots.setRewardGrants({[this] { ++chestGrants; }, {}, {}});
  // Nothing here initializes the network directly; starting the slots does, and it also requests
  // the first ads of both kinds.
  slots.start();
  settle();
  ASSERT_TRUE(slots.rewardedLoaded());
  ASSERT_TRUE(slots.interstitialLoaded());

  int hidden = 0;
  slots.chestAdButtonPressed([&] { ++hidden; });
  ASSERT_TRUE(network.onScreen().has_value());
  // Earns and closes in one call, so a single settle is enough to deliver the whole show.
  network.finishOnScreen(true);
  settle();  // opening, earned, closed handled in that order
  EXPECT_EQ(chestGrants, 1);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(slots.adReward, "");
  settle();  // the fresh rewarded ad's load
  EXPECT_TRUE(slots.rewardedLoaded());
}

TEST_F(GameSlotsOnHouseNetworkTest, InterstitialReplacedOnOpeningStaysUpUntilClosed) {
  slots.start();
  settle();
  ASSERT_TRUE(slots.showInterstitial());
  settle();  // opening: the slot destroys the shown ad and asks for a new one
  EXPECT_TRUE(network.onScreen().has_value());
  // The replacement finishes loading while the old ad is still on screen, so the slot can be ready
  // before the player closes anything.
  settle();
  EXPECT_TRUE(slots.interstitialLoaded());
  network.closeOnScreen();
  settle();  // closed: asks again
  settle();
  EXPECT_TRUE(slots.interstitialLoaded());
  EXPECT_FALSE(network.onScreen().has_value());
}

TEST_F(GameSlotsOnHouseNetworkTest, NoNetworkMeansSpacedRetriesNotATightLoop) {
  network.setFill(false);
  slots.start();
  // Each pass stands for a game frame, giving the slots 50 chances to ask again too early.
  for (int frame = 0; frame < 50; ++frame) {
    settle();
  }
  // The clock never moves, so after the first failures nothing is asked again.
  EXPECT_TRUE(slots.interstitialRetryAt().has_value());
  EXPECT_TRUE(slots.rewardedRetryAt().has_value());
  EXPECT_EQ(network.inFlight(), 0u);
}

}  // namespace
}  // namespace platform::ads
