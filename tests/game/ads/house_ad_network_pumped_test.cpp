// The house ad network without threads, as the browser build runs it: its events are raised
// from tick() on the main thread, in the order they were caused, and only once they are due.
// Built natively with CANDYWORKS_THREADS=0 (tests/game/ads/CMakeLists.txt).

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ads/house_ad_network.h"
#include "platform/threads.h"

static_assert(!platform::kHaveThreads, "this test runs the network's threadless form");

namespace platform::ads {
namespace {

TEST(PumpedHouseAds, RaisesEventsFromTickOnTheCallersThreadOnceDue) {
  HouseAdSettings settings;
  settings.loadDelay = std::chrono::milliseconds(0);
  settings.rewardSeconds = 1.0f;
  HouseAdNetwork network(settings);
  network.initialize("app");
  std::vector<std::string> events;
  const std::thread::id main = std::this_thread::get_id();
  auto ad = network.createRewarded("unit");
  ad->onLoaded([&] { events.push_back(std::this_thread::get_id() == main ? "loaded" : "loaded elsewhere"); });
  ad->onOpening([&] { events.push_back("opening"); });
  ad->onUserEarnedReward([&](const Reward&) { events.push_back("earned"); });
  ad->onClosed([&] { events.push_back("closed"); });

  ad->load({});
  EXPECT_TRUE(events.empty()) << "nothing is raised from inside the call";
  EXPECT_EQ(network.inFlight(), 1u);
  EXPECT_FALSE(network.waitUntilIdle(std::chrono::milliseconds(0)));
  network.tick(0.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"loaded"}));
  EXPECT_TRUE(network.waitUntilIdle(std::chrono::milliseconds(0)));

  ad->show();
  network.tick(0.5f);
  network.tick(0.6f);  // the countdown runs out
  network.tick(0.0f);
  EXPECT_TRUE(network.closeOnScreen());
  network.tick(0.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"loaded", "opening", "earned", "closed"}));
}

}  // namespace
}  // namespace platform::ads
