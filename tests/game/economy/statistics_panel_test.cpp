// The statistics pages and where the strip is scrolled.
#include "economy_test_support.h"
#include "engine/rect_transform.h"

namespace game::testing {
namespace {

using StatisticsPanelTest = EconomyTest;

TEST_F(StatisticsPanelTest, OverallPageShowsRoundedOfflineIncome) {
  GameHandler& h = loadGame();
  struct Case {
    double income;
    const char* total;
    const char* offline;
  };
  // Offline income is the total divided by 24: 100 / 24 = 4.1667 shows as 4.17, and 30000 / 24 =
  // 1250 as 1.25 K. The middle case is an exact tie, 3 / 24 = 0.125, and must come out as 0.12,
  // not 0.13.
  for (const Case& c : {Case{100, "Total Income: 100", "Offline Income: 4.17"},
                        Case{3, "Total Income: 3", "Offline Income: 0.12"},
                        Case{30000, "Total Income: 30 K", "Offline Income: 1.25 K"}}) {
    h.income = c.income;
    h.toStats(0);
    EXPECT_EQ(text("StatsOverallLine[1]"), c.total);
    EXPECT_EQ(text("StatsOverallLine[2]"), c.offline);
  }
  EXPECT_EQ(text("StatsOverallLine[0]"), "Level: 1");
  EXPECT_TRUE(active("StatsPanel"));
}

TEST_F(StatisticsPanelTest, OnlyUnlockedLevelPagesAreWritten) {
  GameHandler& h = loadGame();
  h.highScore = 1500;
  h.toStats(1);
  // The overall page is refreshed even though page 1 was the one requested.
  EXPECT_EQ(text("StatsOverallLine[6]"), "High Score: 1.5 K");
  EXPECT_EQ(text("StatsOverallLine[7]"), "Games Played: 0");
  // Child 0 of the strip is the overall page, so level 0 is child 1 and level 1 is child 2.
  EXPECT_EQ(text("StatsSlidePanel/1/3"), "Income: 1 /min");
  EXPECT_EQ(text("StatsSlidePanel/1/4"), "Upgrade Price: 40");
  EXPECT_EQ(text("StatsSlidePanel/1/5"), "Booster Price: 20");
  EXPECT_EQ(text("StatsSlidePanel/1/6"), "Transport Limit: 20");
  EXPECT_EQ(text("StatsSlidePanel/1/7"), "Upgrades: 1");
  EXPECT_EQ(text("StatsSlidePanel/2/3"), "Income: ");  // level 1 is locked: its static caption
  EXPECT_TRUE(active("LevelStatsLocked[1]"));
  EXPECT_FALSE(object("LevelStatsLocked[0]").activeSelf());
}

TEST_F(StatisticsPanelTest, StripScrollsToTheRequestedPage) {
  GameHandler& h = loadGame();
  auto* strip = object("StatsSlidePanel").getComponent<engine::RectTransform>();
  h.toStats(0);
  EXPECT_EQ(strip->anchoredPosition.y, 0);
  h.toStats(3);
  // Pages lie 315 apart, so page 3 is at 3 * 315 = 945.
  EXPECT_EQ(strip->anchoredPosition.y, 945);
  EXPECT_TRUE(press("CloseStatsButton"));
  EXPECT_FALSE(active("StatsPanel"));
  EXPECT_TRUE(press("LevelPanels[0]"));  // a row opens its own page
  // Row 0 leads to page 1, hence 315; the strip last stood at 945, so the press must have moved
  // it.
  EXPECT_EQ(strip->anchoredPosition.y, 315);
}

}  // namespace
}  // namespace game::testing
