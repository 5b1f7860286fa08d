#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/tutorial/tutorial_cube_spawner.h"
#include "tutorial_probe.h"

namespace game {
namespace {

// What the spawner drops over `turns` turns of exactly 2 s each (the first comes at once), the
// stage switching to `laterStage` after `switchAfter` turns: "P0" a pumpkin at no offset, "P" one
// at a random offset, "C" the chest cube, "-" nothing.
std::string schedule(int stage, int turns, int laterStage = -1, int switchAfter = -1) {
  engine::Random random(99);
  std::string out;
  for (int turn = 0; turn < turns; ++turn) {
    if (turn == switchAfter) {
      stage = laterStage;
    }
    // The first turn's timer starts at 0; later ones need the full interval to pass. 2.0001 s
    // rather than 2 s, as a timer that lands exactly on zero does not drop.
    const std::optional<Drop> drop =
        TutorialCubeSpawner::nextDrop(turn == 0 ? 0.0001f : 2.0001f, stage, random);
    if (!drop) {
      out += "-";
    } else if (drop->kind == Drop::Kind::ChestCube) {
      EXPECT_EQ(drop->offset, 0.0f);
      EXPECT_EQ(drop->angles, kChestCubeAngles);
      out += "C";
    } else {
      EXPECT_GE(drop->offset, -kPumpkinSpread);
      EXPECT_LE(drop->offset, kPumpkinSpread);
      out += drop->offset == 0.0f ? "P0" : "P";
    }
    out += " ";
  }
  return out;
}

struct ScheduleCase {
  const char* name;
  int stage;
  int laterStage;
  int switchAfter;
  const char* expected;
};

class TutorialScheduleTest : public ::testing::TestWithParam<ScheduleCase> {
 protected:
  void SetUp() override { TutorialSpawnerProbe::reset(); }
};

TEST_P(TutorialScheduleTest, DropsInItsFixedOrder) {
  const ScheduleCase& c = GetParam();
  EXPECT_EQ(schedule(c.stage, 9, c.laterStage, c.switchAfter), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, TutorialScheduleTest,
    ::testing::Values(ScheduleCase{"StageOneDropsThePairAndThenNothing", 1, -1, -1, "P0 C - - - - - - - "},
                      ScheduleCase{"OtherStagesDropTheChestSixth", 2, -1, -1, "P P P P P C P P P "},
                      ScheduleCase{"AnyOtherValueActsAsStageTwo", 12, -1, -1, "P P P P P C P P P "},
                      ScheduleCase{"StageTwoAfterThePairBringsPumpkinsOnly", 1, 2, 3, "P0 C - P P P P P P "},
                      ScheduleCase{"ChestStillComesNextWhenTheStageChangesInBetween", 1, 2, 1,
                                   "P0 C P P P P P P P "}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

TEST(TutorialSpawner, IntervalStaysTwoSecondsAndZeroIsNotYetADrop) {
  TutorialSpawnerProbe::reset();
  engine::Random random(5);
  ASSERT_TRUE(TutorialCubeSpawner::nextDrop(0.5f, 2, random));
  for (int drop = 0; drop < 150; ++drop) {
    // 1.5 + 0.5 takes the timer exactly to zero: nothing yet, the drop comes one frame later.
    EXPECT_FALSE(TutorialCubeSpawner::nextDrop(1.5f, 2, random));
    EXPECT_FALSE(TutorialCubeSpawner::nextDrop(0.5f, 2, random));
    ASSERT_TRUE(TutorialCubeSpawner::nextDrop(0.01f, 2, random));
    ASSERT_EQ(TutorialSpawnerProbe::spawnTimer(), 2.0f) << "the overshoot is dropped, the interval fixed";
  }
  EXPECT_EQ(TutorialCubeSpawner::chestDropRate, 6);
}

}  // namespace
}  // namespace game
