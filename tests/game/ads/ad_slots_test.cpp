/*
 * Drives the ad slots with a fake network that notes its calls in a log, and with a clock the
 * tests move by hand. A test raises an ad event, calls update() on the slots, then compares the
 * log with the calls it expects. Events are queued when raised and handled in update(), so nothing
 * may appear in the log before that call. Tables run the same checks over both scenes, the ad
 * events, the reward tags and the buttons. The last group follows the growing wait between failed
 * loads for the interstitial and the rewarded ad alike.
 */
#include "game/ads/ad_slots.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_ad_network.h"

namespace game {

// Readable test names in failure output instead of raw bytes.
void PrintTo(AdSlots::Scene scene, std::ostream* os) {
  *os << (scene == AdSlots::Scene::Game ? "Game" : "Menu");
}

namespace {

using platform::ads::AdError;
using platform::ads::AdErrorCode;
using platform::ads::Reward;
using testing::CallLog;
using testing::FakeAdNetwork;
using Log = std::vector<std::string>;

// Shared by the failure events, which differ in who reports the error and not in its content.
const AdError kNoFill{AdErrorCode::NoFill, "no fill"};
const Reward kReward{"coins", 10};

const char* sceneName(AdSlots::Scene scene) {
  return scene == AdSlots::Scene::Game ? "Game" : "Menu";
}

// Slots on a scripted network with a hand-driven clock. start() has run and its calls are cleared
// from the log, so each test sees only what its own events cause.
class AdSlotsFixture {
 protected:
  void startSlots(AdSlots::Scene scene) {
    // The clock lambda reads the fixture's now on each call, so a test moves time simply by
    // assigning to it.
    slots = std::make_unique<AdSlots>(network, scene, AdSettings{}, [this] { return now; });
    // The grants are passed by position: chest income, free gem, offline income. Swapping two
    // would pay the wrong reward, which the distinct log texts reveal.
    slots->setRewardGrants({[this] { log.add("grant:chestIncome10x"); }, [this] { log.add("grant:freeGem"); },
                            [this] { log.add("grant:offlineIncome10x"); }});
    slots->start();
    log.clear();
  }

  double now = 1000.0;
  CallLog log;
  FakeAdNetwork network{log};
  // Declared last so that it is destroyed first, while the network and the log it uses still
  // exist.
  std::unique_ptr<AdSlots> slots;
};

class AdSlotsStartTest : public AdSlotsFixture, public ::testing::TestWithParam<AdSlots::Scene> {};

TEST_P(AdSlotsStartTest, InitialisesThenRequestsInterstitialThenRewarded) {
  // Builds the slots by hand because startSlots would clear the very calls this test is about.
  slots = std::make_unique<AdSlots>(network, GetParam(), AdSettings{}, [this] { return now; });
  EXPECT_EQ(slots->adReward, "");
  // Constructing the slots requests nothing; the ads exist only after start().
  EXPECT_EQ(slots->interstitial, nullptr);
  slots->start();

  // The network has to be initialised before an ad is created, so the order is compared and not
  // just the set of calls.
  EXPECT_EQ(log.entries(), Log({"initialize", "createInterstitial", "createRewarded"}));
  EXPECT_EQ(network.appId, kDefaultAdAppId);
  EXPECT_EQ(network.interstitial().unitId(), kDefaultInterstitialUnitId);
  EXPECT_EQ(network.rewarded().unitId(), kDefaultRewardedUnitId);
  EXPECT_EQ(network.interstitial().loads, 1);
  EXPECT_EQ(network.rewarded().loads, 1);
  // The slots expose the same ad objects the network handed out, which later tests rely on when
  // they raise events on the newest ad.
  EXPECT_EQ(slots->interstitial, network.interstitials.back());
  EXPECT_EQ(slots->rewarded, network.rewardeds.back());
}

INSTANTIATE_TEST_SUITE_P(BothScenes, AdSlotsStartTest,
                         ::testing::Values(AdSlots::Scene::Game, AdSlots::Scene::Menu),
                         [](const auto& info) { return sceneName(info.param); });

// What each event makes the slots do once it reaches the main thread. Failed loads ask again only
// after a wait (see the backoff tests), so at once they do nothing.
struct EventCase {
  const char* name;
  std::function<void(FakeAdNetwork&)> raise;
  // The expected log for each scene. The two lists agree except for UserEarnedReward, which makes
  // the menu do nothing.
  Log game;
  Log menu;
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

// The old interstitial is destroyed before its successor is created, while a rewarded ad is
// replaced without a destroy call. Both constants must stay above kEventCases, which copies them
// while it is being initialised.
const Log kNewInterstitial{"destroyInterstitial", "createInterstitial"};
const Log kNewRewarded{"createRewarded"};

// An interstitial is replaced when it opens and again when it closes. The reward row expects no
// grant because the tag is empty in this test.
const std::vector<EventCase> kEventCases{
    {"AdLoaded", [](FakeAdNetwork& n) { n.interstitial().raiseLoaded(); }, {}, {}},
    {"AdFailedToLoad", [](FakeAdNetwork& n) { n.interstitial().raiseFailedToLoad(kNoFill); }, {}, {}},
    {"AdOpened", [](FakeAdNetwork& n) { n.interstitial().raiseOpening(); }, kNewInterstitial,
     kNewInterstitial},
    {"AdClosed", [](FakeAdNetwork& n) { n.interstitial().raiseClosed(); }, kNewInterstitial,
     kNewInterstitial},
    {"AdLeavingApplication", [](FakeAdNetwork& n) { n.interstitial().raiseLeavingApplication(); }, {}, {}},
    {"RewardedAdLoaded", [](FakeAdNetwork& n) { n.rewarded().raiseLoaded(); }, {}, {}},
    {"RewardedAdFailedToLoad", [](FakeAdNetwork& n) { n.rewarded().raiseFailedToLoad(kNoFill); }, {}, {}},
    {"RewardedAdOpening", [](FakeAdNetwork& n) { n.rewarded().raiseOpening(); }, {}, {}},
    {"RewardedAdFailedToShow", [](FakeAdNetwork& n) { n.rewarded().raiseFailedToShow(kNoFill); },
     kNewRewarded, kNewRewarded},
    {"RewardedAdClosed", [](FakeAdNetwork& n) { n.rewarded().raiseClosed(); }, kNewRewarded, kNewRewarded},
    {"UserEarnedReward",
     [](FakeAdNetwork& n) { n.rewarded().raiseUserEarnedReward(kReward); },
     kNewRewarded,
     {}},
};

class AdSlotsEventTest : public AdSlotsFixture,
                         public ::testing::TestWithParam<std::tuple<AdSlots::Scene, EventCase>> {};

TEST_P(AdSlotsEventTest, HandlerRunsAtTheNextUpdateOnly) {
  const auto& [scene, c] = GetParam();
  startSlots(scene);
  c.raise(network);
  EXPECT_EQ(log.entries(), Log{}) << "handled inside the network's call";
  // Events that cause no action are queued like the others, so the count is 1 for each row.
  EXPECT_EQ(slots->pendingEvents(), 1u);

  slots->update();
  EXPECT_EQ(log.entries(), scene == AdSlots::Scene::Game ? c.game : c.menu);
  EXPECT_EQ(slots->pendingEvents(), 0u);
  // Rows with an empty log replaced no ad, so there is nothing new to check.
  if (!log.entries().empty()) {
    // A fresh ad is subscribed and loading, and it is the one the slot now holds.
    EXPECT_EQ(slots->interstitial, network.interstitials.back());
    EXPECT_EQ(slots->rewarded, network.rewardeds.back());
    // One ad has just been replaced and its successor loaded once; the other still has its load
    // from start(). That makes 1 + 1 = 2. A new ad that was created but never loaded would give 1.
    EXPECT_EQ(network.interstitial().loads + network.rewarded().loads, 2);
  }
}

// Two scenes times eleven events give 22 tests.
INSTANTIATE_TEST_SUITE_P(AllEvents, AdSlotsEventTest,
                         ::testing::Combine(::testing::Values(AdSlots::Scene::Game, AdSlots::Scene::Menu),
                                            ::testing::ValuesIn(kEventCases)),
                         [](const auto& info) {
                           // Scene and event are joined, as in "Game_AdOpened", which keeps the
                           // names unique across the combinations.
                           return std::string(sceneName(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// The reward routing: the next rewarded ad is requested first, then the tag picks at most one grant.
struct RoutingCase {
  const char* name;
  std::string tag;
  const char* grant;  // nullptr: nothing is paid
  // A tag that matches a grant is cleared, while an unknown one stays as it was.
  std::string tagAfter;
};

void PrintTo(const RoutingCase& c, std::ostream* os) {
  *os << c.name;
}

class AdSlotsRoutingTest : public AdSlotsFixture,
                           public ::testing::TestWithParam<std::tuple<AdSlots::Scene, RoutingCase>> {};

TEST_P(AdSlotsRoutingTest, TagPaysItsGrantOnceAndIsCleared) {
  const auto& [scene, c] = GetParam();
  startSlots(scene);
  slots->adReward = c.tag;
  network.rewarded().raiseUserEarnedReward(kReward);
  slots->update();

  // The menu leaves rewards alone: it requests no new ad, pays nothing and keeps the tag.
  if (scene == AdSlots::Scene::Menu) {
    EXPECT_EQ(log.entries(), Log{});
    EXPECT_EQ(slots->adReward, c.tag);
    return;
  }
  // The request for the next ad comes before the grant in the log, and it is made even if the tag
  // pays nothing.
  Log expected{"createRewarded"};
  if (c.grant != nullptr) {
    expected.push_back(c.grant);
  }
  EXPECT_EQ(log.entries(), expected);
  EXPECT_EQ(slots->adReward, c.tagAfter);

  // A second reward without a new button press pays nothing more.
  log.clear();
  // The first reward cleared the tag, so this one finds nothing to pay but still requests another
  // ad.
  network.rewarded().raiseUserEarnedReward(kReward);
  slots->update();
  EXPECT_EQ(log.entries(), Log{"createRewarded"});
  EXPECT_EQ(slots->adReward, c.tagAfter);
}

// "freegem" and "10xCoins" show that a tag has to match exactly, including its case; near misses
// pay nothing.
INSTANTIATE_TEST_SUITE_P(
    Tags, AdSlotsRoutingTest,
    ::testing::Combine(
        ::testing::Values(AdSlots::Scene::Game, AdSlots::Scene::Menu),
        ::testing::Values(RoutingCase{"ChestIncome", "10xChestIncome", "grant:chestIncome10x", ""},
                          RoutingCase{"FreeGem", "FreeGem", "grant:freeGem", ""},
                          RoutingCase{"OfflineIncome", "10xOfflineIncome", "grant:offlineIncome10x", ""},
                          RoutingCase{"Empty", "", nullptr, ""},
                          RoutingCase{"WrongCase", "freegem", nullptr, "freegem"},
                          RoutingCase{"Unknown", "10xCoins", nullptr, "10xCoins"})),
    [](const auto& info) {
      return std::string(sceneName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

// The game scene's rewarded buttons.
struct ButtonCase {
  const char* name;
  // The second argument is the callback that hides the panel. The toVideo row ignores it, because
  // that method takes no callback.
  std::function<void(AdSlots&, const std::function<void()>&)> press;
  bool hides;
  std::string tag;  // adReward afterwards
  bool offersAd;    // shows the rewarded ad when one is loaded
};

void PrintTo(const ButtonCase& c, std::ostream* os) {
  *os << c.name;
}

class AdSlotsButtonTest : public AdSlotsFixture,
                          public ::testing::TestWithParam<std::tuple<bool, ButtonCase>> {};

TEST_P(AdSlotsButtonTest, SetsTagHidesAndShowsWhenLoaded) {
  const auto& [loaded, c] = GetParam();
  startSlots(AdSlots::Scene::Game);
  // Sets the fake ad's state directly, without a loaded event, so the queue stays empty and the
  // log shows just what the button did.
  network.rewarded().loaded = loaded;
  int hidden = 0;
  c.press(*slots, [&] { ++hidden; });

  // Counting the calls, rather than setting a flag, also catches a panel hidden twice.
  EXPECT_EQ(hidden, c.hides ? 1 : 0);
  // The tag is set whether or not an ad is loaded, so a press without an ad still decides what a
  // later reward pays.
  EXPECT_EQ(slots->adReward, c.tag);
  EXPECT_EQ(log.entries(), c.offersAd && loaded ? Log{"showRewarded"} : Log{});
}

// Each button runs with and without a loaded ad. The close button must show no ad in either case
// and leaves the tag empty, so that no offline income is paid later.
INSTANTIATE_TEST_SUITE_P(
    Buttons, AdSlotsButtonTest,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(ButtonCase{"toVideo", [](AdSlots& s, const std::function<void()>&) { s.toVideo(); },
                                     false, "FreeGem", true},
                          ButtonCase{"chestAdButtonPressed",
                                     [](AdSlots& s, const std::function<void()>& hide) {
                                       s.chestAdButtonPressed(hide);
                                     },
                                     true, "10xChestIncome", true},
                          ButtonCase{"offlineIncomeAdButtonPressed",
                                     [](AdSlots& s, const std::function<void()>& hide) {
                                       s.offlineIncomeAdButtonPressed(hide);
                                     },
                                     true, "10xOfflineIncome", true},
                          ButtonCase{"offlineIncomeAdButtonClose",
                                     [](AdSlots& s, const std::function<void()>& hide) {
                                       s.offlineIncomeAdButtonClose(hide);
                                     },
                                     true, "", false})),
    [](const auto& info) {
      return std::string(std::get<1>(info.param).name) + (std::get<0>(info.param) ? "_Loaded" : "_NotLoaded");
    });

class AdSlotsTest : public AdSlotsFixture, public ::testing::Test {
 protected:
  void SetUp() override { startSlots(AdSlots::Scene::Game); }
};

TEST_F(AdSlotsTest, LastPressedButtonDecidesTheGrant) {
  // The chest ad button is pressed with no ad loaded, then the free-gem button: the ad that then
  // completes pays the free gem, and only once.
  slots->chestAdButtonPressed([] {});
  slots->toVideo();
  // Both rewards wait in the queue for the same update. The first pays the gem and clears the tag,
  // so the second adds only a request, which gives the log create, grant, create.
  network.rewarded().raiseUserEarnedReward(kReward);
  network.rewarded().raiseUserEarnedReward(kReward);
  slots->update();
  EXPECT_EQ(log.entries(), Log({"createRewarded", "grant:freeGem", "createRewarded"}));
  EXPECT_EQ(slots->adReward, "");
}

TEST_F(AdSlotsTest, EventsFromTheNetworkThreadRunOnTheMainThreadInRaisedOrder) {
  slots->adReward = std::string(kFreeGemReward);
  // The handlers replace these ads, after which back() means a newer one, so the ones on show are
  // kept here for the other thread to raise events on.
  auto rewardedShown = network.rewardeds.back();
  auto interstitialShown = network.interstitials.back();
  std::thread networkThread([&] {
    rewardedShown->raiseOpening();
    rewardedShown->raiseUserEarnedReward(kReward);
    interstitialShown->raiseOpening();
    rewardedShown->raiseClosed();
  });
  // Joining first means that all four events are queued before update() runs, and that the log is
  // not read while the other thread is still working.
  networkThread.join();
  EXPECT_EQ(log.entries(), Log{});

  slots->update();
  // Traced by event: the rewarded opening does nothing; the reward requests an ad and pays; the
  // interstitial's opening destroys and creates; the rewarded close requests once more.
  EXPECT_EQ(log.entries(), Log({"createRewarded", "grant:freeGem", "destroyInterstitial",
                                "createInterstitial", "createRewarded"}));
  // Each logged call must carry this thread's id, which shows that no handler ran on the network
  // thread.
  for (const auto& id : log.threads()) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
}

TEST_F(AdSlotsTest, ShowInterstitialOnlyWhenLoaded) {
  // Refusing to show must also leave no call behind: the log at the end holds a single entry, from
  // the second attempt.
  EXPECT_FALSE(slots->showInterstitial());
  network.interstitial().loaded = true;
  EXPECT_TRUE(slots->interstitialLoaded());
  EXPECT_TRUE(slots->showInterstitial());
  EXPECT_EQ(log.entries(), Log{"showInterstitial"});
}

TEST_F(AdSlotsTest, EventsAfterTheSlotsAreGoneAreDropped) {
  auto interstitialLeft = network.interstitials.back();
  auto rewardedLeft = network.rewardeds.back();
  // The ads outlive the slots here, so events raised now must not reach handlers of an object that
  // is gone.
  slots.reset();
  interstitialLeft->raiseClosed();
  rewardedLeft->raiseUserEarnedReward(kReward);
  EXPECT_EQ(log.entries(), Log{});
}

// Failed loads are retried after 1 s, then 2 s, 4 s ... at most 60 s; a load that works resets it.
struct SlotKind {
  const char* name;
  std::function<void(FakeAdNetwork&)> fail;
  std::function<void(FakeAdNetwork&)> succeed;
  std::function<void(FakeAdNetwork&)> close;  // closing still asks at once
  // The clock time at which the next request is due, or empty when no retry is waiting.
  std::function<std::optional<double>(const AdSlots&)> retryAt;
  // Counts the ads created since the network was built, so tests compare it before and after to
  // see how many requests were made.
  std::function<std::size_t(const FakeAdNetwork&)> created;
};

void PrintTo(const SlotKind& c, std::ostream* os) {
  *os << c.name;
}

class AdSlotsBackoffTest : public AdSlotsFixture, public ::testing::TestWithParam<SlotKind> {
 protected:
  void SetUp() override { startSlots(AdSlots::Scene::Game); }

  // Advances the clock to just short of `seconds` after now and expects no request, then to it
  // and expects exactly one.
  void expectRetryAfter(double seconds) {
    const auto& kind = GetParam();
    const std::size_t before = kind.created(network);
    // Kept apart because now is overwritten twice below. For a 4 second wait that starts at 1000,
    // the checks run at 1003.999 and at exactly 1004.
    const double failedAt = now;
    now = failedAt + seconds - 0.001;
    slots->update();
    EXPECT_EQ(kind.created(network), before) << "retried before " << seconds << " s";
    now = failedAt + seconds;
    slots->update();
    EXPECT_EQ(kind.created(network), before + 1) << "no retry after " << seconds << " s";
    // Firing uses up the retry. One left in place would make a further request at a later update.
    EXPECT_FALSE(kind.retryAt(*slots).has_value());
  }
  // Raises a failure on the newest ad and handles it at once, so the wait counts from the current
  // clock time.
  void failLatest() {
    GetParam().fail(network);
    slots->update();
  }
};

TEST_P(AdSlotsBackoffTest, FailedLoadsWaitLongerEachTimeUpToAMinute) {
  // Two failures before the retry is due still make one request.
  GetParam().fail(network);
  // One failure is already queued, so this update handles two. The wait must still be 1 second and
  // the next one 2: the extra failure neither adds a request nor doubles the wait.
  failLatest();
  expectRetryAfter(1);
  // Doubling 32 would give 64, so the limit of 60 applies, and the second 60 shows that the wait
  // then stays there.
  for (double delay : {2.0, 4.0, 8.0, 16.0, 32.0, 60.0, 60.0}) {
    failLatest();
    expectRetryAfter(delay);
  }
}

TEST_P(AdSlotsBackoffTest, SuccessfulLoadStartsTheWaitOver) {
  // Without the reset, the failure after these three would wait 8 seconds; after a successful load
  // it has to wait 1 again.
  for (double delay : {1.0, 2.0, 4.0}) {
    failLatest();
    expectRetryAfter(delay);
  }
  GetParam().succeed(network);
  slots->update();
  failLatest();
  expectRetryAfter(1);
}

TEST_P(AdSlotsBackoffTest, ClosingAsksAtOnceAndReplacesTheWaitingRetry) {
  const auto& kind = GetParam();
  failLatest();
  // Makes sure a retry really is waiting, or the test would prove nothing about replacing it.
  ASSERT_TRUE(kind.retryAt(*slots).has_value());
  const std::size_t before = kind.created(network);
  kind.close(network);
  slots->update();
  EXPECT_EQ(kind.created(network), before + 1);
  EXPECT_FALSE(kind.retryAt(*slots).has_value());
  // Two minutes is beyond the longest wait of 60 seconds, so a retry that had survived would
  // certainly fire here.
  now += 120;
  slots->update();
  EXPECT_EQ(kind.created(network), before + 1) << "the superseded retry still fired";
}

TEST_P(AdSlotsBackoffTest, ClockSetBackDoesNotHoldTheRetryBack) {
  const auto& kind = GetParam();
  failLatest();
  const std::size_t before = kind.created(network);
  // The clock jumps back a whole day, from 1000 to -85400. Waiting for the old due time would
  // block ads for that day, so the retry is expected at the very next update.
  now -= 86400;
  slots->update();
  EXPECT_EQ(kind.created(network), before + 1);
}

// The same four tests run for both kinds of ad. A row supplies the calls that differ, so the test
// bodies never name a kind.
INSTANTIATE_TEST_SUITE_P(
    BothSlots, AdSlotsBackoffTest,
    ::testing::Values(SlotKind{"Interstitial",
                               [](FakeAdNetwork& n) { n.interstitial().raiseFailedToLoad(kNoFill); },
                               [](FakeAdNetwork& n) { n.interstitial().raiseLoaded(); },
                               [](FakeAdNetwork& n) { n.interstitial().raiseClosed(); },
                               [](const AdSlots& s) { return s.interstitialRetryAt(); },
                               [](const FakeAdNetwork& n) { return n.interstitials.size(); }},
                      SlotKind{"Rewarded", [](FakeAdNetwork& n) { n.rewarded().raiseFailedToLoad(kNoFill); },
                               [](FakeAdNetwork& n) { n.rewarded().raiseLoaded(); },
                               [](FakeAdNetwork& n) { n.rewarded().raiseClosed(); },
                               [](const AdSlots& s) { return s.rewardedRetryAt(); },
                               [](const FakeAdNetwork& n) { return n.rewardeds.size(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game
