// The menu scene as a player meets it: its content built into a real engine, its controller over a
// cloud client talking to an imitation of the service on loopback, and a scripted ad network.

#include "game/menu/main_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/cloud/cloud_fixture.h"
#include "../ads/fake_ad_network.h"
#include "engine/engine.h"
#include "game/persistence/player_data.h"
#include "game/scenes/menu_scene.h"
#include "game/scenes/scenes.h"
#include "platform/memory_key_value_store.h"
#include "platform/simulated_wall_clock.h"

namespace game {
namespace {

using nlohmann::json;
using platform::cloud::AuthError;
using platform::cloud::SignInResult;
using platform::cloud::TaskStatus;
using platform::cloud::test_support::Completion;
using platform::cloud::test_support::FakeCloud;
using platform::cloud::test_support::fastSettings;
using platform::cloud::test_support::openConnection;

constexpr float kFrame = 1.0f / 60.0f;

class MenuTest : public ::testing::Test {
 public:
  MenuTest() {
    engine.scenes().registerScene(kMenuScene,
                                  [this](engine::Scene& scene) { buildMenuScene(scene, services); });
    // The scenes play leads to; their own content is not the menu's business.
    engine.scenes().registerScene(kGameScene, [](engine::Scene&) {});
    engine.scenes().registerScene(kTutorialScene, [](engine::Scene&) {});
  }

  // A player who signed in on an earlier run, optionally with a record in the cloud.
  std::string returningPlayer(const std::optional<std::string>& record) {
    Completion<SignInResult> signedIn;
    auth->signInAnonymously(signedIn.callback());
    std::string uid = signedIn.result().user.value().userId();
    if (record) {
      Completion<platform::cloud::WriteResult> written;
      database->reference("users").child(uid).setRawJsonValueAsync(*record, written.callback());
      EXPECT_TRUE(written.result().completed());
    }
    return uid;
  }

  void openMenu() {
    ASSERT_NE(engine.loadSceneNow(kMenuScene), nullptr);
    menu = dynamic_cast<MainHandler*>(findController(engine.scene()));
    ASSERT_NE(menu, nullptr);
  }

  // Lets every cloud completion run, then one frame so the controller sees them.
  void settle() {
    ASSERT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
    engine.frame(kFrame);
  }

  engine::GameObject& object(const std::string& name) {
    engine::GameObject* found = engine.scene().find(name);
    if (found == nullptr) {
      throw std::runtime_error("no object named " + name);
    }
    return *found;
  }
  std::string text(const std::string& name) { return object(name).getComponent<engine::Text>()->text; }
  bool press(const std::string& name) { return object(name).getComponent<engine::Button>()->press(); }

  std::vector<std::string> logLines() { return engine.log().drain(); }

  FakeCloud cloud;
  platform::test_support::ScratchDir data;
  std::unique_ptr<platform::cloud::Connection> connection = openConnection(fastSettings(cloud.url()));
  std::unique_ptr<platform::cloud::Auth> auth =
      std::make_unique<platform::cloud::Auth>(*connection, data.path());
  std::unique_ptr<platform::cloud::Database> database =
      std::make_unique<platform::cloud::Database>(*connection, *auth);
  platform::MemoryKeyValueStore store;
  platform::SimulatedWallClock clock{1'700'000'000};
  testing::CallLog adLog;
  testing::FakeAdNetwork ads{adLog};
  double adSeconds = 0;
  Services services{store, clock, *auth, *database, ads, [this] { return adSeconds; }};
  // Last, so it goes first: the menu's controller refers to everything above.
  engine::Engine engine;
  MainHandler* menu = nullptr;
};

TEST_F(MenuTest, FirstRunSignsInWritesTheDefaultRecordAndLeadsToTheTutorial) {
  // Left behind by an earlier installation: the first run starts with sound whatever they say.
  store.setInt("musicEnabled", 0);
  store.setInt("soundEnabled", 0);
  openMenu();

  EXPECT_EQ(adLog.entries(),
            (std::vector<std::string>{"initialize", "createInterstitial", "createRewarded"}));
  EXPECT_TRUE(menu->musicEnabled);
  EXPECT_TRUE(menu->soundEnabled);
  EXPECT_TRUE(object("MusicTick").activeSelf());
  EXPECT_TRUE(object("SoundTick").activeSelf());
  EXPECT_EQ(store.getInt("musicEnabled", -1), 1);
  EXPECT_EQ(store.getInt("soundEnabled", -1), 1);
  // The ticks say on, so the mixer must not stay silenced by the stale setting read a moment before.
  EXPECT_EQ(engine.mixer().getFloat("Music"), 0.0f);
  EXPECT_EQ(engine.mixer().getFloat("SoundFX"), 0.0f);
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_TRUE(object("LoadingPanel").activeSelf());

  settle();
  ASSERT_TRUE(menu->readyToPlay());
  ASSERT_TRUE(auth->currentUser());
  const std::string uid = auth->currentUser()->userId();
  EXPECT_EQ(menu->user(), auth->currentUser());
  EXPECT_EQ(cloud.signUps(), 1);
  EXPECT_EQ(json::parse(cloud.stored("users/" + uid).value()), json::parse(PlayerData().toJson()));
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_FALSE(object("LoadingPanel").activeSelf());
  EXPECT_TRUE(logLines().empty());

  EXPECT_TRUE(press("PlayButton"));
  EXPECT_EQ(engine.scene().name(), kMenuScene);  // the load is asynchronous: the menu stays this frame
  engine.frame(kFrame);
  EXPECT_EQ(engine.scene().name(), kTutorialScene);
}

TEST_F(MenuTest, ReturningPlayerSeesTheRecordsCoinsAndGoesToTheGame) {
  const std::string uid = returningPlayer(R"({"coin":1234567,"candy":5,"level":3})");
  store.setInt("tutorialCompleted", 1);
  store.setInt("musicEnabled", 0);
  openMenu();

  // A returning player's own audio choice holds.
  EXPECT_FALSE(menu->musicEnabled);
  EXPECT_FALSE(object("MusicTick").activeSelf());
  EXPECT_EQ(engine.mixer().getFloat("Music"), -80.0f);
  EXPECT_EQ(store.getInt("musicEnabled", -1), 0);
  EXPECT_TRUE(menu->soundEnabled);

  settle();
  EXPECT_TRUE(menu->readyToPlay());
  EXPECT_EQ(menu->coin(), 1234567.0);
  EXPECT_EQ(text("CoinText"), "1.23 M");
  EXPECT_FALSE(object("LoadingPanel").activeSelf());
  EXPECT_EQ(cloud.signUps(), 1);                           // no second account
  EXPECT_EQ(cloud.writesSeen("users/" + uid).size(), 1u);  // the record is only read

  EXPECT_TRUE(press("PlayButton"));
  engine.frame(kFrame);
  EXPECT_EQ(engine.scene().name(), kGameScene);
}

TEST_F(MenuTest, SignedInPlayerWithoutARecordBecomesReadyWhenTheDefaultRecordIsWritten) {
  const std::string uid = returningPlayer(std::nullopt);
  cloud.holdWrites();
  openMenu();
  ASSERT_TRUE(cloud.waitForHeldWrites(1));
  engine.frame(kFrame);
  EXPECT_FALSE(menu->readyToPlay());
  EXPECT_TRUE(object("LoadingPanel").activeSelf());

  cloud.releaseWrites();
  settle();
  EXPECT_TRUE(menu->readyToPlay());
  EXPECT_FALSE(object("LoadingPanel").activeSelf());
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_EQ(json::parse(cloud.stored("users/" + uid).value()), json::parse(PlayerData().toJson()));
}

TEST_F(MenuTest, CloudCompletionsReachTheSceneOnlyThroughTheNextFrame) {
  returningPlayer(R"({"coin":2500})");
  openMenu();
  ASSERT_TRUE(connection->waitIdle(std::chrono::seconds(5)));

  // The read has completed on the cloud worker; its answer waits in the controller's queue and
  // nothing of the menu has moved yet.
  EXPECT_FALSE(menu->readyToPlay());
  EXPECT_EQ(menu->coin(), 0.0);
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_TRUE(object("LoadingPanel").activeSelf());

  engine.frame(kFrame);
  EXPECT_TRUE(menu->readyToPlay());
  EXPECT_EQ(text("CoinText"), "2.5 K");
  EXPECT_FALSE(object("LoadingPanel").activeSelf());
}

TEST_F(MenuTest, LeavingTheMenuBeforeTheReadEndsIsHarmless) {
  returningPlayer(R"({"coin":7})");
  cloud.setDelay(std::chrono::milliseconds(150));
  openMenu();
  ASSERT_NE(engine.loadSceneNow(kGameScene), nullptr);  // the menu's controller is gone
  ASSERT_TRUE(connection->waitIdle(std::chrono::seconds(5)));
  engine.frame(kFrame);
  EXPECT_EQ(engine.scene().name(), kGameScene);
}

// Every way the menu can stay behind its loading cover: the scene never moves on, play does
// nothing, no record is written, and a failed sign-in leaves the name of its error in the log.
struct StuckCase {
  const char* name;
  std::function<void(MenuTest&)> arrange;
  std::vector<std::string> log;
};

class MenuStuckTest : public MenuTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(MenuStuckTest, StaysLoadingAndPlayDoesNothing) {
  GetParam().arrange(*this);
  const int requestsBefore = cloud.dataRequests();
  openMenu();
  settle();
  engine.frame(kFrame);

  EXPECT_FALSE(menu->readyToPlay());
  EXPECT_TRUE(object("LoadingPanel").activeSelf());
  EXPECT_EQ(text("CoinText"), "0");
  EXPECT_EQ(logLines(), GetParam().log);

  EXPECT_TRUE(press("PlayButton"));  // the button takes the press and ignores it
  engine.frame(kFrame);
  EXPECT_EQ(engine.scene().name(), kMenuScene);
  // No write: at most the one failed read reached the service.
  EXPECT_LE(cloud.dataRequests() - requestsBefore, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MenuStuckTest,
    ::testing::Values(
        StuckCase{"NoNetwork", [](MenuTest& t) { t.connection->setOffline(true); }, {"NetworkUnreachable"}},
        StuckCase{"SignUpRefused", [](MenuTest& t) { t.cloud.answerSignUps(500); }, {"ServerRefused"}},
        StuckCase{"SignUpRateLimited", [](MenuTest& t) { t.cloud.answerSignUps(429); }, {"RateLimited"}},
        StuckCase{"RecordReadFails",
                  [](MenuTest& t) {
                    t.returningPlayer(R"({"coin":3})");
                    t.cloud.failNext(1, 500);
                  },
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, PanelButtonsOpenAndCloseOnlyTheirOwnPanel) {
  openMenu();
  const std::vector<std::string> panels = {"StorePanel", "SettingsPanel", "RateUsPanel"};
  for (const auto& panel : panels) {
    EXPECT_FALSE(object(panel).activeSelf()) << panel;
  }

  const struct {
    const char* button;
    const char* panel;
    bool active;
  } steps[] = {
      {"StoreButton", "StorePanel", true},       {"SettingsButton", "SettingsPanel", true},
      {"RateUsButton", "RateUsPanel", true},     {"CloseSettingsButton", "SettingsPanel", false},
      {"CloseStoreButton", "StorePanel", false}, {"CloseRateUsButton", "RateUsPanel", false},
  };
  std::map<std::string, bool> expected;
  for (const auto& panel : panels) {
    expected[panel] = false;
  }
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    ASSERT_TRUE(press(step.button));
    expected[step.panel] = step.active;
    for (const auto& panel : panels) {
      EXPECT_EQ(object(panel).activeSelf(), expected[panel]) << panel;
    }
  }
}

TEST_F(MenuTest, ScoreboardDoesNothingAndRatingOpensTheStorePage) {
  openMenu();
  std::map<std::string, bool> before;
  engine.scene().forEachObject([&](engine::GameObject& o) { before[o.name()] = o.activeSelf(); });
  ASSERT_TRUE(press("ScoreboardButton"));
  engine.scene().forEachObject(
      [&](engine::GameObject& o) { EXPECT_EQ(o.activeSelf(), before[o.name()]) << o.name(); });
  EXPECT_TRUE(engine.urls().opened().empty());

  ASSERT_TRUE(press("RateUsButton"));
  ASSERT_TRUE(press("RateNowButton"));
  EXPECT_EQ(engine.urls().opened(), (std::vector<std::string>{"market://details?id=com.candyworks.game"}));
}

TEST(MenuStorePage, OnlyAUsablePackageIdReachesTheAddress) {
  FakeCloud cloud;
  platform::test_support::ScratchDir data;
  const std::unique_ptr<platform::cloud::Connection> connection = openConnection(fastSettings(cloud.url()));
  platform::cloud::Auth auth(*connection, data.path());
  platform::cloud::Database database(*connection, auth);
  platform::MemoryKeyValueStore store;
  platform::SimulatedWallClock clock{0};
  testing::CallLog log;
  testing::FakeAdNetwork ads{log};
  Services services{store, clock, auth, database, ads, {}};

  const struct {
    const char* id;
    const char* url;
  } cases[] = {
      {"org.example.sweets", "market://details?id=org.example.sweets"},
      {"com.candyworks.game&referrer=x", "market://details?id=com.candyworks.game"},
      {"", "market://details?id=com.candyworks.game"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainHandler(services, c.id).storePageUrl(), c.url) << c.id;
  }
}

TEST_F(MenuTest, AudioTogglesFlipTickMixerAndStoredSetting) {
  returningPlayer(R"({"coin":0})");
  openMenu();
  ASSERT_TRUE(press("SettingsButton"));
  const struct {
    const char* button;
    const char* tick;
    const char* parameter;
    const char* key;
  } channels[] = {{"MusicButton", "MusicTick", "Music", "musicEnabled"},
                  {"SoundButton", "SoundTick", "SoundFX", "soundEnabled"}};
  for (const auto& c : channels) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(press(c.button));
    EXPECT_FALSE(object(c.tick).activeSelf());
    EXPECT_EQ(engine.mixer().getFloat(c.parameter), -80.0f);
    EXPECT_EQ(store.getInt(c.key, -1), 0);
    ASSERT_TRUE(press(c.button));
    EXPECT_TRUE(object(c.tick).activeSelf());
    EXPECT_EQ(engine.mixer().getFloat(c.parameter), 0.0f);
    EXPECT_EQ(store.getInt(c.key, -1), 1);
  }
  EXPECT_TRUE(menu->musicEnabled);
  EXPECT_TRUE(menu->soundEnabled);
}

TEST_F(MenuTest, AdsAreReloadedOnTheMainThreadAndNeverShown) {
  openMenu();
  adLog.clear();
  // The network raises its events on a thread of its own.
  std::thread([this] {
    ads.interstitial().raiseOpening();
    ads.rewarded().raiseClosed();
    ads.rewarded().raiseUserEarnedReward(platform::ads::Reward{"coins", 10});
  }).join();
  EXPECT_TRUE(adLog.entries().empty());

  engine.frame(kFrame);
  EXPECT_EQ(adLog.entries(),
            (std::vector<std::string>{"destroyInterstitial", "createInterstitial", "createRewarded"}));
  for (const std::thread::id thread : adLog.threads()) {
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(menu->adSlots.adReward, "");
}

// The front end draws what the content describes and the driver presses buttons by name, so every
// button needs a name of its own, a look and an operation the controller really has.
TEST_F(MenuTest, EveryButtonIsNamedOnceDrawnAndBoundToAnOperation) {
  openMenu();
  const std::vector<std::string> operations = menu->operations().names();
  const std::set<std::string> known(operations.begin(), operations.end());
  std::map<std::string, int> names;
  std::set<std::string> bound;
  engine.scene().forEachObject([&](engine::GameObject& o) {
    ++names[o.name()];
    if (o.getComponent<engine::RectTransform>() != nullptr) {
      EXPECT_TRUE(o.getComponent<engine::Renderer>() != nullptr || o.getComponent<engine::Text>() != nullptr)
          << o.name() << " has nothing to draw";
    }
    if (const auto* button = o.getComponent<engine::Button>()) {
      EXPECT_NE(o.getComponent<engine::Renderer>(), nullptr) << o.name();
      EXPECT_TRUE(button->bound()) << o.name();
      EXPECT_TRUE(known.count(button->op())) << o.name() << " -> " << button->op();
      bound.insert(button->op());
    }
  });
  for (const auto& [name, count] : names) {
    EXPECT_EQ(count, 1) << name;
  }
  for (const char* op :
       {"onPlayButtonPressed", "onStoreButtonPressed", "onScoreboardButtonPressed", "onSettingsButtonPressed",
        "onRateUsButtonPressed", "toStoreRating", "closeStoreButton", "closeSettingsButton",
        "closeRateUsButton", "onMusicButtonPressed", "onSoundButtonPressed"}) {
    EXPECT_TRUE(bound.count(op)) << op << " has no button";
  }
}

}  // namespace
}  // namespace game
