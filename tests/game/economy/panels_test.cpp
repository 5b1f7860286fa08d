// Overlay panels, the alert, audio toggles, the rewarded-ad buttons, the scroll clamps and the
// camera fit.
#include "economy_test_support.h"
#include "engine/camera.h"
#include "engine/rect_transform.h"
#include "game/persistence/local_keys.h"
#include "game/ui/scrolling_panels.h"
#include "game/ui/store_page.h"

namespace game::testing {
namespace {

using PanelsTest = EconomyTest;

// The fallback passed to getInt is the opposite of the expected value each time, so a key that was
// never written fails the check instead of passing by default.
TEST_F(PanelsTest, MusicToggleRoundTripsMixerKeyAndTick) {
  loadGame();
  EXPECT_TRUE(press("SettingsButton"));
  EXPECT_TRUE(press("MusicButton"));
  EXPECT_EQ(engine().mixer().getFloat("Music"), -80.0f);
  EXPECT_EQ(store.getInt(localkeys::kMusicEnabled, 1), 0);
  EXPECT_FALSE(object("MusicTick").activeSelf());
  EXPECT_TRUE(press("MusicButton"));
  EXPECT_EQ(engine().mixer().getFloat("Music"), 0.0f);
  EXPECT_EQ(store.getInt(localkeys::kMusicEnabled, 0), 1);
  EXPECT_TRUE(object("MusicTick").activeSelf());

  EXPECT_TRUE(press("SoundButton"));
  EXPECT_EQ(engine().mixer().getFloat("SoundFX"), -80.0f);
  EXPECT_EQ(store.getInt(localkeys::kSoundEnabled, 1), 0);
  EXPECT_FALSE(handler().soundEnabled);
}

TEST_F(PanelsTest, StoredMutedMusicIsAppliedAndOnePressRestoresIt) {
  store.setInt(localkeys::kMusicEnabled, 0);
  store.setInt(localkeys::kSoundEnabled, 2);  // only 1 counts as on
  GameHandler& h = loadGame();
  EXPECT_FALSE(object("MusicTick").activeSelf());
  EXPECT_FALSE(object("SoundTick").activeSelf());
  EXPECT_EQ(engine().mixer().getFloat("Music"), -80.0f);
  EXPECT_EQ(engine().mixer().getFloat("SoundFX"), -80.0f);
  // The press has to start from the stored muted state. If the handler assumed music was on, this
  // press would mute it again and the mixer would stay at -80.
  h.onMusicButtonPressed();
  EXPECT_EQ(engine().mixer().getFloat("Music"), 0.0f);
  EXPECT_EQ(store.getInt(localkeys::kMusicEnabled, 0), 1);
}

TEST_F(PanelsTest, PanelsOpenAndCloseIndependently) {
  loadGame();
  struct Case {
    const char* open;
    const char* close;
    const char* panel;
  };
  for (const Case& c : {Case{"SettingsButton", "CloseSettingsButton", "SettingsPanel"},
                        Case{"StoreButton", "CloseStoreButton", "StorePanel"},
                        Case{"StatsButton", "CloseStatsButton", "StatsPanel"}}) {
    SCOPED_TRACE(c.panel);
    EXPECT_TRUE(press(c.open));
    EXPECT_TRUE(active(c.panel));
    EXPECT_TRUE(press(c.close));
    EXPECT_FALSE(active(c.panel));
  }
  // Settings is opened first and left open while the store opens and closes over it; closing one
  // panel must not close another.
  handler().toSettings();
  handler().toStore();
  handler().closeStoreButton();
  EXPECT_TRUE(active("SettingsPanel"));
}

TEST_F(PanelsTest, AlertShowsTheLatestMessageUntilClosed) {
  GameHandler& h = loadGame();
  h.closeAlert();  // nothing shown: stays hidden, label empty
  EXPECT_FALSE(active("AlertPanel"));
  EXPECT_EQ(text("AlertPanel/0/0"), "");
  // Two calls follow each other without closing the alert, and only the second one's text may
  // remain. The player has 0 coins, so the upgrade is refused with its price of 40.
  h.transport(0);
  h.upgrade(0);
  EXPECT_EQ(text("AlertPanel/0/0"), "You need 40 Coins!");
  EXPECT_TRUE(press("CloseAlertButton"));
  EXPECT_FALSE(active("AlertPanel"));
  EXPECT_EQ(text("AlertPanel/0/0"), "");
}

TEST_F(PanelsTest, RateOpensTheStorePageAndTutorialLoadsItsScene) {
  GameHandler& h = loadGame();
  h.toScoreBoard();
  h.toStoreRating();
  // The whole list is compared, so this also shows that toScoreBoard() opened no address of its
  // own.
  EXPECT_EQ(engine().urls().drain(),
            std::vector<std::string>{storePageAddress(storePackageIdFromEnvironment())});
  h.onTutorialButtonPresed();
  // The scene change requested by the button takes effect by the next frame, so the name is read
  // after it.
  frame();
  EXPECT_EQ(scene().name(), kTutorialScene);
}

TEST_F(PanelsTest, RewardedButtonsTagTheAdAndHideTheirOffer) {
  GameHandler& h = openWith(savedRecord({}, 0));
  // The record is 0 s old and pays no offline income, so the panel is shown by hand. Each button
  // must leave its own reward tag, since the three offers share the one adReward field.
  h.OfflineIncomeAdPanel->setActive(true);
  h.offlineIncomeAdButtonPressed();
  EXPECT_EQ(h.ads().adReward, kOfflineIncomeReward);
  EXPECT_FALSE(active("OfflineIncomeAdPanel"));
  h.ChestAdButton->setActive(true);
  h.chestAdButtonPressed();
  EXPECT_EQ(h.ads().adReward, kChestIncomeReward);
  EXPECT_FALSE(h.ChestAdButton->activeSelf());
  h.toVideo();
  EXPECT_EQ(h.ads().adReward, kFreeGemReward);
  h.OfflineIncomeAdPanel->setActive(true);
  // The close button turns the offer down: it hides the panel without going through the ad button.
  EXPECT_TRUE(press("OfflineIncomeCloseButton"));
  EXPECT_FALSE(active("OfflineIncomeAdPanel"));
}

struct CameraCase {
  int width;
  int height;
  float orthographicSize;
};

void PrintTo(const CameraCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

// Built on SceneFixture directly, as the camera fit needs no signed-in player or record.
class CameraFitTest : public SceneFixture, public ::testing::WithParamInterface<CameraCase> {};

// The expected size is 3 * height / width, which keeps the view 6 world units wide: 3 * 1920 /
// 1080 = 5.3333 and 3 * 2340 / 1080 = 6.5.
TEST_P(CameraFitTest, OrthographicSizeKeepsThePlayFieldWidth) {
  setScreenSize(GetParam().width, GetParam().height);
  load(kGameScene);
  EXPECT_NEAR(scene().camera().orthographicSize, GetParam().orthographicSize, 1e-3);
}

// The game's screen follows the phone's shape: turned, or with the browser's bars gone, it is
// another shape, and the play field keeps its width on that one too.
TEST_P(CameraFitTest, AScreenThatChangesShapeIsFittedAgain) {
  // The scene is loaded on one shape and then changed, so a fit made only at load would keep
  // 5.3333 and fail the rows with other shapes. One frame must be enough to fit again.
  setScreenSize(1080, 1920);
  load(kGameScene);
  setScreenSize(GetParam().width, GetParam().height);
  frame();
  EXPECT_NEAR(scene().camera().orthographicSize, GetParam().orthographicSize, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Screens, CameraFitTest,
                         ::testing::Values(CameraCase{1080, 1920, 5.3333f}, CameraCase{1080, 2340, 6.5f},
                                           CameraCase{600, 1000, 5.0f}));

class ScrollTest : public SceneFixture {};

TEST_F(ScrollTest, LevelListAndStatisticsStayWithinTheirBounds) {
  load(kGameScene);
  auto* list = object("LevelList").getComponent<GamePanelScroll>();
  // The limits below are numbers for a list 2000 high, so a different height stops the test here,
  // before they mislead.
  ASSERT_EQ(list->content->height(), 2000);
  EXPECT_EQ(list->minY, -700);
  EXPECT_NEAR(list->maxY, 396.67f, 0.01f);

  auto* strip = object("StatsSlidePanel").getComponent<engine::RectTransform>();
  object("StatsPanel").setActive(true);
  struct Case {
    engine::RectTransform* content;
    float draggedTo;
    float settled;
  };
  // A position past a limit settles on that limit within one frame, -800 to -700 for the list and
  // 3200 to 3150 for the strip. One inside the range, or exactly on its edge, stays where it was
  // dragged.
  for (const Case& c :
       {Case{list->content, -800, -700}, Case{list->content, 500, list->maxY}, Case{list->content, 0, 0},
        Case{strip, -10, 0}, Case{strip, 3200, 3150}, Case{strip, 3150, 3150}}) {
    SCOPED_TRACE(c.draggedTo);
    c.content->anchoredPosition = engine::Vec2{12, c.draggedTo};
    frame();
    EXPECT_EQ(c.content->anchoredPosition.y, c.settled);
  }
}

}  // namespace
}  // namespace game::testing
