/*
 * Runs the candy play field on real physics without the game's controller. Field builds the ball,
 * the walls, the ground and the falling templates, and its play() and end() stand in for the
 * controller's start and end of a game. Contacts are reported to the class-wide FieldReports,
 * which play() clears, while PointerSteering turns the held pointer into the ball's velocity. A
 * test starts the field, drops objects or lets the real spawner do it, runs frames until something
 * is reported, and then checks the reports and what is left in the scene.
 */
#include "game/scenes/play_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "game/catcher/candy_spawner.h"
#include "game/catcher/cube_spawner.h"
#include "game/catcher/steering.h"
#include "spawner_probe.h"

namespace game {

namespace {

using engine::GameObject;
using engine::Vec3;

constexpr float kFieldFrame = 1.0f / 60.0f;

// What the field's handlers reported since the last play().
struct FieldReports {
  // The field takes its report handlers as static functions with no object behind them, so the
  // results have to live in class-wide members and outlast a single Field.
  static inline std::vector<std::string> scores;
  static inline int losses = 0;
  static void score(const std::string& type) { scores.push_back(type); }
  static void lost() { ++losses; }
};

// Sets the ball's velocity from the pointer each frame, as the controller's steering does.
class PointerSteering : public engine::CloneableBehaviour<PointerSteering> {
 public:
  void update() override {
    // A fresh record every frame: nothing from the previous frame's steering is carried into the
    // next.
    SteeringRecord record;
    const Vec3 velocity = steerFrame(input(), camera(), gameObject().position(), 300.0f, record);
    gameObject().getComponent<engine::RigidBody>()->setVelocity(velocity);
  }
};

// The play field alone, on real physics, with the reports going to FieldReports. No controller: play()
// does the few things the controller's start of a candy game does to the field.
struct Field {
  engine::Engine engine{42};
  // Refers to the scene inside the engine, so the engine must stay declared above it to be
  // constructed first.
  engine::Scene& scene = engine.scene();
  PlayFieldObjects objects;
  FallingTemplates templates;
  CubeSpawner* spawner = nullptr;

  explicit Field(bool withSpawner) {
    engine.setScreenSize(540, 900);
    objects.candyGame = scene.createObject("CandyGame");
    // The field starts inactive and is filled while it is off, so nothing on it runs until play()
    // switches it on.
    objects.candyGame->setActive(false);
    objects.cubeHolder = scene.createObject("CubeHolder", objects.candyGame);
    objects.playerBall = scene.createObject("PlayerBall", objects.candyGame);
    buildFieldBody(scene, objects, &FieldReports::score, &FieldReports::lost);
    templates = makeFallingTemplates(scene);
    // Without the spawner only what the test drops can fall, which keeps single catches and losses
    // exact.
    if (withSpawner) {
      spawner = &objects.cubeHolder->addComponent<CubeSpawner>();
      spawner->Pumpkin = templates.pumpkin;
      spawner->ChestCube = templates.chestCube;
    }
    objects.playerBall->addComponent<PointerSteering>();
  }

  void play() {
    FieldReports::scores.clear();
    FieldReports::losses = 0;
    // CubeSpawner::play() restarts the interval alone. chestDropped keeps its value, so it is
    // cleared here to let the new game draw a chest again.
    CubeSpawner::play();
    CubeSpawner::chestDropped = false;
    engine::Camera& camera = scene.camera();
    camera.position = {-25.0f, 1.0f, -10.0f};
    camera.orthographic = true;
    camera.orthographicSize = 5.0f;
    scene.createObject("Cubes", objects.cubeHolder);
    auto* body = objects.playerBall->getComponent<engine::RigidBody>();
    // The ball still has the place and speed of the last game, so both are reset before the field
    // is switched on.
    body->setPosition(kBallStart);
    body->setVelocity(Vec3::zero());
    objects.candyGame->setActive(true);
  }
  void end() {
    // Takes whatever is still falling along with the container. The old container is gone only
    // after another frame, so one must run before the next play().
    scene.destroy(objects.cubeHolder->child(0));
    objects.candyGame->setActive(false);
  }
  GameObject* cubes() const { return objects.cubeHolder->child(0); }
  GameObject* drop(const GameObject& original, float x) {
    return dropUnderContainer(*objects.cubeHolder, original, {x, kDropPoint.y, kDropPoint.z},
                              engine::Quat::identity());
  }
  void holdPointerAt(Vec3 world) {
    const Vec3 s = scene.camera().worldToScreen(world);
    engine.input().setPointer({s.x, s.y}, true);
  }
  // Runs frames until `done` or the time is up; answers the frames run.
  template <class Done>
  int runUntil(Done done, float seconds) {
    int frames = 0;
    // The condition is tested before each frame, so one that already holds runs none. One that
    // never holds runs the full time, 60 frames for a second.
    while (!done() && static_cast<float>(frames) * kFieldFrame < seconds) {
      engine.frame(kFieldFrame);
      ++frames;
    }
    return frames;
  }
  std::vector<GameObject*> bursts() const {
    std::vector<GameObject*> out;
    for (const auto& root : scene.roots()) {
      // A destroyed burst can still be among the roots until it is removed, so it is skipped here.
      if (root->name() == "Candies" && !root->isDestroyed()) {
        out.push_back(root.get());
      }
    }
    return out;
  }
};

class PlayField : public ::testing::Test {
 protected:
  // The spawner's schedule is class-wide, so without a reset one test's timers and chest flags
  // would reach the next.
  void SetUp() override { CubeSpawnerProbe::reset(); }
  void TearDown() override { CubeSpawnerProbe::reset(); }
};

TEST_F(PlayField, ThePumpkinDroppedOntoTheBallIsCaughtWithOneBurst) {
  Field field(false);
  field.play();
  GameObject* pumpkin = field.drop(*field.templates.pumpkin, kBallStart.x);
  // The id is kept because the pointer is no longer valid once the pumpkin has been removed.
  const std::uint64_t id = pumpkin->id();
  field.runUntil([&] { return !FieldReports::scores.empty(); }, 3.0f);
  ASSERT_EQ(FieldReports::scores, std::vector<std::string>{"Score"});
  EXPECT_EQ(FieldReports::losses, 0);
  field.engine.frame(kFieldFrame);
  EXPECT_EQ(field.scene.findById(id), nullptr) << "the caught pumpkin is gone";

  const std::vector<GameObject*> bursts = field.bursts();
  ASSERT_EQ(bursts.size(), 1u);
  ASSERT_GE(bursts[0]->childCount(), 8u);
  std::vector<engine::Color> colors;
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(bursts[0]->child(i)->tag(), "Candy");
    colors.push_back(bursts[0]->child(i)->getComponent<engine::Renderer>()->material().color);
  }
  // The weights 1, 3 and 7 fold a colour into one number that also changes when channels are
  // swapped: pure red gives 1, pure green 3.
  EXPECT_NE(colors[0].r + colors[0].g * 3 + colors[0].b * 7, colors[1].r + colors[1].g * 3 + colors[1].b * 7)
      << "every piece has its own colour";

  // The burst plays out and is gone one second after it appeared; nothing of it ends the game.
  EXPECT_EQ(bursts[0]->getComponent<engine::Animator>()->currentState(), kBurstState);
  field.runUntil([] { return false; }, 1.0f);
  EXPECT_TRUE(field.bursts().empty());
  EXPECT_EQ(FieldReports::losses, 0);
}

TEST_F(PlayField, APumpkinBesideTheBallReachesTheGround) {
  Field field(false);
  field.play();
  // One unit inside the right wall. No pointer is held, so the ball stays at its start, clear of
  // the fall.
  GameObject* pumpkin = field.drop(*field.templates.pumpkin, kFieldRight - 1.0f);
  const std::uint64_t id = pumpkin->id();
  field.runUntil([] { return FieldReports::losses > 0; }, 3.0f);
  EXPECT_EQ(FieldReports::losses, 1);
  EXPECT_TRUE(FieldReports::scores.empty());
  EXPECT_TRUE(field.bursts().empty());
  field.engine.frame(kFieldFrame);
  EXPECT_EQ(field.scene.findById(id), nullptr);
}

TEST_F(PlayField, AChestCubeCaughtMakesFiveBurstsAtOnePlace) {
  Field field(false);
  field.play();
  field.drop(*field.templates.chestCube, kBallStart.x);
  field.runUntil([&] { return !FieldReports::scores.empty(); }, 3.0f);
  ASSERT_EQ(FieldReports::scores, std::vector<std::string>{"SpecialScore"});
  const std::vector<GameObject*> bursts = field.bursts();
  ASSERT_EQ(bursts.size(), 5u);
  for (GameObject* b : bursts) {
    EXPECT_EQ(b->position(), bursts[0]->position());
  }
}

TEST_F(PlayField, TheBallStaysInThePlaneAndInsideTheWallsAtFullSpeed) {
  Field field(false);
  field.play();
  // Far outside on either side, for a second each: the swept body stops at the walls.
  for (const float x : {kFieldRight + 40.0f, kFieldLeft - 40.0f}) {
    // The pointer is 40 units beyond the wall, so the ball is driven against it for the whole
    // second. Its centre can come no closer to the wall than its radius, with 0.05 allowed for
    // contact.
    field.holdPointerAt({x, kBallStart.y, -10.0f});
    field.runUntil([] { return false; }, 1.0f);
    const Vec3 at = field.objects.playerBall->position();
    EXPECT_GE(at.x, kFieldLeft + kBallRadius - 0.05f);
    EXPECT_LE(at.x, kFieldRight - kBallRadius + 0.05f);
    EXPECT_NEAR(at.y, kBallStart.y, 0.05f);
    EXPECT_EQ(at.z, kBallStart.z);
  }
  // Released: it stands still.
  field.engine.input().setPointer({0, 0}, false);
  // The release takes effect in this frame, so the resting place is read only after it.
  field.engine.frame(kFieldFrame);
  const Vec3 before = field.objects.playerBall->position();
  field.runUntil([] { return false; }, 0.5f);
  EXPECT_EQ(field.objects.playerBall->position(), before);
}

// A simple player: keeps the ball on the ground line under the lowest falling object.
TEST_F(PlayField, ABotThatKeepsTheBallUnderTheLowestObjectCatchesPlenty) {
  Field field(true);
  int caught = 0;
  const int games = 10;
  for (int game = 0; game < games; ++game) {
    // Seeding each game separately makes its draws repeatable and independent of how many the
    // earlier games used.
    field.engine.random().seed(1000 + static_cast<std::uint64_t>(game));
    field.play();
    field.runUntil(
        [&] {
          // The stop condition also does the playing: it is called before every frame, so it aims
          // the pointer anew each time and answers true only after a loss.
          if (FieldReports::losses > 0) {
            return true;
          }
          const GameObject* lowest = nullptr;
          for (const auto& child : field.cubes()->children()) {
            if (child->isDestroyed()) {
              continue;
            }
            if (lowest == nullptr || child->position().y < lowest->position().y) {
              lowest = child.get();
            }
          }
          // With nothing falling the ball waits at its starting x.
          field.holdPointerAt({lowest ? lowest->position().x : kBallStart.x, kBallStart.y, -10.0f});
          return false;
        },
        120.0f);
    for (const std::string& s : FieldReports::scores) {
      // Only pumpkins count towards the average; a caught chest cube reports "SpecialScore" and is
      // left out.
      caught += s == "Score" ? 1 : 0;
    }
    field.end();
    // Lets the destroyed container leave the holder. Otherwise the next game's child(0) would
    // still be the old one.
    field.engine.frame(kFieldFrame);
  }
  const double average = static_cast<double>(caught) / games;
  RecordProperty("pumpkins_per_game", std::to_string(average));
  // The floor is on the average, at least 200 pumpkins over ten games, so one short game does not
  // fail the test.
  EXPECT_GE(average, 20.0);
}

}  // namespace
}  // namespace game
