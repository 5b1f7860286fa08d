#include "game/catcher/cube_spawner.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/random.h"
#include "spawner_probe.h"

namespace game {

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class Schedule : public ::testing::Test {
 protected:
  void SetUp() override { CubeSpawnerProbe::reset(); }
  void TearDown() override { CubeSpawnerProbe::reset(); }
  engine::Random random{1234};
};

TEST_F(Schedule, ATimerThatReachesExactlyZeroDropsOnTheNextFrame) {
  CubeSpawnerProbe::reset(0.5f);
  EXPECT_FALSE(CubeSpawner::nextDrop(0.5f, random));
  EXPECT_EQ(CubeSpawner::currentSpawnTimer(), 0.0f);
  EXPECT_TRUE(CubeSpawner::nextDrop(kFrame, random));
  // The overshoot is dropped: the timer is set to the new interval.
  EXPECT_EQ(CubeSpawner::currentSpawnTimer(), CubeSpawner::currentSpeedTimer());
}

TEST_F(Schedule, IntervalShrinksByAHundredthWithEveryDropWithoutFloor) {
  // A long frame drops every time, so drop n leaves the interval set by the n-th subtraction.
  std::vector<float> intervals;
  double firstHundred = 0;
  for (int n = 1; n <= 120; ++n) {
    ASSERT_TRUE(CubeSpawner::nextDrop(2.0f, random)) << n;
    intervals.push_back(CubeSpawner::currentSpeedTimer());
    if (n <= 100) {
      firstHundred += CubeSpawner::currentSpeedTimer();
    }
  }
  EXPECT_NEAR(intervals[0], 0.99f, 1e-6f);
  EXPECT_NEAR(intervals[49], 0.50f, 1e-5f);
  EXPECT_NEAR(intervals[98], 0.01f, 1e-5f);
  EXPECT_GT(intervals[99], 0.0f);
  EXPECT_LT(intervals[99], 1e-5f);
  EXPECT_LT(intervals[100], 0.0f);
  EXPECT_NEAR(intervals[119], -0.2f, 1e-4f);
  EXPECT_NEAR(firstHundred, 49.5, 0.01);
}

TEST_F(Schedule, FramesBetweenDropsThenOneDropEveryFrame) {
  // The first game after start-up drops on its first frame; each interval then lasts whole frames.
  int drops = 0;
  int framesSinceDrop = 0;
  std::vector<int> gaps;
  for (int frame = 0; frame < 6000; ++frame) {
    ++framesSinceDrop;
    if (CubeSpawner::nextDrop(kFrame, random)) {
      gaps.push_back(framesSinceDrop);
      framesSinceDrop = 0;
      ++drops;
    }
  }
  ASSERT_GT(drops, 1000);
  EXPECT_EQ(gaps[0], 1);
  EXPECT_EQ(gaps[1], 60);   // 0.99 s is not a whole number of frames: the drop waits for the 60th
  EXPECT_EQ(gaps[49], 31);  // 0.51 s after the 49th drop
  for (std::size_t i = 100; i < gaps.size(); ++i) {
    ASSERT_EQ(gaps[i], 1) << "drop " << i + 1;
  }
}

TEST_F(Schedule, PumpkinDrawsComeInOrderAndAChestFollowsItsDraw) {
  // A twin source replays the draws the spawner must make: offset, angles x y z, chest draw.
  for (std::uint64_t seed = 1; seed < 400; ++seed) {
    CubeSpawnerProbe::reset();
    engine::Random spawner(seed);
    engine::Random twin(seed);
    const std::optional<Drop> drop = CubeSpawner::nextDrop(kFrame, spawner);
    ASSERT_TRUE(drop);
    ASSERT_EQ(drop->kind, Drop::Kind::Pumpkin);
    EXPECT_EQ(drop->offset, twin.range(-kPumpkinSpread, kPumpkinSpread));
    EXPECT_EQ(drop->angles.x, static_cast<float>(twin.range(0, 360)));
    EXPECT_EQ(drop->angles.y, static_cast<float>(twin.range(0, 360)));
    EXPECT_EQ(drop->angles.z, static_cast<float>(twin.range(0, 360)));
    const bool chestDrawn = twin.range(1, 50) == 1;
    EXPECT_EQ(CubeSpawner::dropChest, chestDrawn);
    EXPECT_EQ(CubeSpawner::chestDropped, chestDrawn);
    if (!chestDrawn) {
      continue;
    }

    // The chest cube is the next drop: at the drop point, fixed tilt, no draw at all.
    const std::optional<Drop> chest = CubeSpawner::nextDrop(2.0f, spawner);
    ASSERT_TRUE(chest);
    EXPECT_EQ(chest->kind, Drop::Kind::ChestCube);
    EXPECT_EQ(chest->offset, 0.0f);
    EXPECT_EQ(chest->angles, kChestCubeAngles);
    EXPECT_FALSE(CubeSpawner::dropChest);
    EXPECT_EQ(spawner.range(0, 1000000), twin.range(0, 1000000)) << "the chest cube drew nothing";
    // With a chest decided, pumpkins make only their four draws.
    ASSERT_TRUE(CubeSpawner::nextDrop(2.0f, spawner));
    for (int i = 0; i < 4; ++i) {
      twin.range(0, 360);
    }
    EXPECT_EQ(spawner.range(0, 1000000), twin.range(0, 1000000));
    EXPECT_FALSE(CubeSpawner::dropChest);
    return;
  }
  FAIL() << "no seed drew a chest";
}

TEST_F(Schedule, ChestDrawIsOneInFortyNine) {
  int chests = 0;
  const int pumpkins = 49000;
  for (int i = 0; i < pumpkins; ++i) {
    CubeSpawner::chestDropped = false;
    CubeSpawner::dropChest = false;
    ASSERT_TRUE(CubeSpawner::nextDrop(2.0f, random));
    chests += CubeSpawner::dropChest ? 1 : 0;
  }
  EXPECT_NEAR(chests, 1000, 120);
}

TEST_F(Schedule, PlayRestartsOnlyTheIntervalAndADecidedChestCarriesOver) {
  CubeSpawnerProbe::reset(0.3f, 0.2f);
  CubeSpawner::dropChest = true;
  CubeSpawner::chestDropped = true;
  CubeSpawner::play();
  EXPECT_EQ(CubeSpawner::currentSpeedTimer(), 1.0f);
  EXPECT_EQ(CubeSpawner::currentSpawnTimer(), 0.3f);
  EXPECT_TRUE(CubeSpawner::dropChest);
  EXPECT_TRUE(CubeSpawner::chestDropped);
  // The controller clears chestDropped; the game then opens with the carried chest cube once
  // the remainder of the old interval has run out, and can still draw a second chest later.
  CubeSpawner::chestDropped = false;
  EXPECT_FALSE(CubeSpawner::nextDrop(0.3f, random));
  const std::optional<Drop> first = CubeSpawner::nextDrop(kFrame, random);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, Drop::Kind::ChestCube);
  EXPECT_NEAR(CubeSpawner::currentSpeedTimer(), 0.99f, 1e-6f);
  EXPECT_FALSE(CubeSpawner::chestDropped);
}

// Where a decided drop lands: at the drop point's world x plus the offset (never turned by the
// holder), turned by the holder's rotation first and then the drop's own angles, and under the
// container with that world placement kept.
TEST(DropPlacement, OffsetAlongWorldXRotationAfterTheHoldersAndKeptUnderTheContainer) {
  engine::Engine engine{3};
  engine::Scene& scene = engine.scene();
  engine::GameObject* holder = scene.createObject("CubeHolder");
  holder->setPosition({-25.0f, 7.0f, -1.0f});
  const engine::Quat tilt = engine::Quat::fromEuler(0.0f, 0.0f, 30.0f);
  holder->setRotation(tilt);
  const engine::GameObject* original = scene.createTemplate("Pumpkin");

  struct Case {
    const char* name = nullptr;
    Drop drop;
    bool container = false;
  };
  Drop pumpkin;
  pumpkin.offset = 1.5f;
  pumpkin.angles = {10.0f, 20.0f, 300.0f};
  Drop chest;
  chest.kind = Drop::Kind::ChestCube;
  chest.angles = kChestCubeAngles;
  for (const Case& c : {Case{"pumpkin", pumpkin, true}, Case{"chest cube", chest, true},
                        Case{"no container", pumpkin, false}}) {
    SCOPED_TRACE(c.name);
    engine::GameObject* cubes = nullptr;
    if (c.container) {
      cubes = scene.createObject("Cubes", holder);
      cubes->setLocalPosition({0.5f, -2.0f, 0.0f});  // so a copy that lost its world placement shows
    }
    engine::GameObject* copy = placeDrop(*holder, *original, c.drop);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), cubes);
    const engine::Vec3 at = copy->position();
    EXPECT_NEAR(at.x, -25.0f + c.drop.offset, 1e-4f);
    EXPECT_NEAR(at.y, 7.0f, 1e-4f);
    EXPECT_NEAR(at.z, -1.0f, 1e-4f);
    const engine::Quat expected = tilt * engine::Quat::fromEuler(c.drop.angles);
    EXPECT_NEAR(engine::angleBetween(copy->rotation(), expected), 0.0f, 0.05f);
    EXPECT_GT(engine::angleBetween(copy->rotation(), engine::Quat::fromEuler(c.drop.angles) * tilt), 1.0f)
        << "the holder's rotation is the left operand";
    if (cubes != nullptr) {
      scene.destroy(cubes);
    }
    scene.destroy(copy);
    engine.frame(1.0f / 60.0f);
  }
}

}  // namespace
}  // namespace game
