#include "game/scenes/play_field.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "engine/animator.h"
#include "engine/collider.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "game/catcher/candy_spawner.h"
#include "game/catcher/cube_spawner.h"
#include "game/economy/game_handler.h"

namespace game {

using engine::Collider;
using engine::Color;
using engine::GameObject;
using engine::Renderer;
using engine::RigidBody;
using engine::Shape;
using engine::ShapeKind;
using engine::Vec3;

namespace {

constexpr float kPlaneDepth = kBallStart.z;
constexpr float kFieldMid = (kFieldLeft + kFieldRight) / 2.0f;
constexpr float kWallThickness = 1.0f;
constexpr float kWallHeight = 30.0f;
constexpr float kEarthDepth = 8.0f;  // below the ground's collider, deeper than any screen shows
// Colliders are deeper than the plane needs so a body nudged off it still meets them.
constexpr float kColliderDepth = 4.0f;

constexpr Color kPumpkinOrange{1.0f, 0.52f, 0.08f, 1.0f};
constexpr Color kStemGreen{0.25f, 0.55f, 0.15f, 1.0f};
constexpr Color kChestWood{0.62f, 0.36f, 0.16f, 1.0f};
constexpr Color kChestGold{1.0f, 0.84f, 0.25f, 1.0f};
constexpr Color kGrass{0.42f, 0.78f, 0.38f, 1.0f};
// Also the backdrop's secondary colour, so a change here shows in both.
constexpr Color kWall{0.45f, 0.3f, 0.62f, 1.0f};
constexpr Color kBackdrop{0.22f, 0.14f, 0.34f, 1.0f};

// Keeps a falling body in the play plane; it may still spin.
RigidBody& addFallingBody(GameObject& object, float mass) {
  RigidBody& body = object.addComponent<RigidBody>(mass);
  body.lockPosition({.x = false, .y = false, .z = true});
  return body;
}

// The depth in `size` affects only the look, because the collider takes width and height from it
// but its depth from kColliderDepth. No RigidBody is added: a block is something for the bodies to
// hit.
GameObject* addBlock(engine::Scene& scene, GameObject* parent, const char* name, ShapeKind kind, Vec3 center,
                     Vec3 size, Color color) {
  GameObject* block = scene.createObject(name, parent);
  block->setPosition(center);
  block->addComponent<Renderer>(Shape::box(kind, size), color);
  block->addComponent<Collider>(Collider::box({size.x, size.y, kColliderDepth}));
  return block;
}

}  // namespace

FieldGeometry buildFieldGeometry(engine::Scene& scene, const PlayFieldObjects& field) {
  scene.physics().setGravity({0.0f, kFieldGravity, 0.0f});

  // Taller than the field: on the tallest phones the view reaches about 8 units above and below
  // the camera, and the backdrop carries on across the whole screen.
  GameObject* backdrop = scene.createObject("FieldBackdrop", field.candyGame);
  backdrop->setPosition({kFieldMid, 1.0f, kPlaneDepth + 3.0f});
  Shape backdropShape = Shape::box(ShapeKind::Box, {kFieldRight - kFieldLeft, 20.0f, 0.1f});
  backdropShape.secondary = kWall;
  backdrop->addComponent<Renderer>(backdropShape, kBackdrop);

  constexpr float groundHeight = 1.0f;
  GameObject* ground =
      addBlock(scene, field.candyGame, "Ground", ShapeKind::Ground,
               {kFieldMid, kGroundTop - groundHeight / 2.0f, kPlaneDepth},
               {kFieldRight - kFieldLeft + 2.0f * kWallThickness, groundHeight, 2.0f}, kGrass);
  ground->setTag("Ground");
  // The earth under the ground's top layer, for looks only: on a phone taller than the field the
  // view reaches further down, and the ground carries on to the screen's bottom edge.
  GameObject* earth = scene.createObject("GroundBelow", field.candyGame);
  earth->setPosition({kFieldMid, kGroundTop - groundHeight - kEarthDepth / 2.0f, kPlaneDepth});
  earth->addComponent<Renderer>(
      Shape::box(ShapeKind::Ground, {kFieldRight - kFieldLeft + 2.0f * kWallThickness, kEarthDepth, 2.0f}),
      kGrass);

  for (const auto& [name, x] : {std::pair{"LeftWall", kFieldLeft - kWallThickness / 2.0f},
                                std::pair{"RightWall", kFieldRight + kWallThickness / 2.0f}}) {
    GameObject* wall = addBlock(scene, field.candyGame, name, ShapeKind::Box, {x, 1.0f, kPlaneDepth},
                                {kWallThickness, kWallHeight, 2.0f}, kWall);
    wall->setTag("Wall");
  }

  field.cubeHolder->setPosition(kDropPoint);

  GameObject& ball = *field.playerBall;
  ball.setTag("Player");
  ball.setPosition(kBallStart);
  Renderer& look = ball.addComponent<Renderer>(Shape::round(ShapeKind::Sphere, kBallRadius), Color::white());
  Collider& ballCollider = ball.addComponent<Collider>(Collider::sphere(kBallRadius));
  ballCollider.setFriction(0.0f);
  // Steered by velocity alone: no gravity, no spin, heavy enough that falling objects barely
  // shove it, and swept so the steering's high speeds never carry it through the walls.
  RigidBody& body = ball.addComponent<RigidBody>(5.0f);
  body.setUseGravity(false);
  body.lockPosition({.x = false, .y = false, .z = true});
  body.freezeRotation(true);
  body.enableContinuousCollision(true);
  return {&look.material(), ground};
}

engine::Material* buildFieldBody(engine::Scene& scene, const PlayFieldObjects& field, ScoreReport score,
                                 LossReport lost) {
  const FieldGeometry geometry = buildFieldGeometry(scene, field);
  // Added here and not in buildFieldGeometry, so that a caller of the bare geometry can attach
  // other handlers without both sets reacting to one contact.
  geometry.ground->addComponent<GroundCollision>(lost);
  field.playerBall->addComponent<PlayerCollision>(score);
  return geometry.ballMaterial;
}

FallingTemplates makeFallingTemplates(engine::Scene& scene) {
  FallingTemplates t;

  // The pieces fly out and drift down on a clip rather than on physics: a late-game frame can
  // hold dozens of bursts, and as bodies they would cost more than everything else that falls.
  t.candies = scene.createTemplate("Candies");
  engine::AnimationClip burst;
  burst.name = std::string(kBurstState);
  for (int i = 0; i < kBurstPieces; ++i) {
    GameObject* piece = scene.createTemplate("Candy[" + std::to_string(i) + "]", t.candies);
    piece->setTag("Candy");
    // Spreads the pieces evenly round a full circle; with eight of them, piece 2 points straight
    // up at 90 degrees.
    const float angle = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / kBurstPieces;
    const Vec3 out{std::cos(angle), std::sin(angle), 0.0f};
    piece->setLocalPosition(out * 0.2f);
    piece->setLocalEulerAngles({0.0f, 0.0f, static_cast<float>(i) * 45.0f});
    piece->addComponent<Renderer>(Shape::box(ShapeKind::CandyPiece, {0.22f, 0.22f, 0.22f}), Color::white());

    // The tracks carry the piece's number, not its object name, so pieces and tracks have to be
    // made in the same order.
    engine::AnimationTrack path{std::to_string(i), engine::AnimatedProperty::LocalPosition, {}};
    engine::AnimationTrack spin{std::to_string(i), engine::AnimatedProperty::LocalEulerAngles, {}};
    engine::AnimationTrack size{std::to_string(i), engine::AnimatedProperty::LocalScale, {}};
    constexpr int keys = 6;
    for (int k = 0; k < keys; ++k) {
      // Dividing by keys - 1 puts the first key at 0 and the last at exactly kBurstLife. At time 0
      // the keys equal the resting pose set above (0.2 out, i x 45 degrees, full size), so the
      // clip starts without a jump.
      const float time = kBurstLife * static_cast<float>(k) / (keys - 1);
      // Thrown out and up, pulled down gently like confetti, shrinking away at the end.
      const Vec3 thrown = out * (0.2f + 2.8f * time) + Vec3{0.0f, 2.2f * time - 2.0f * time * time, 0.0f};
      path.keys.push_back({time, thrown});
      spin.keys.push_back({time, {0.0f, 0.0f, static_cast<float>(i) * 45.0f + 540.0f * time}});
      // Shrinks slowly at first and faster later: 0.8 of full size at 0.5 s, 0.2 at 1 s. Past
      // about 1.1 s it would turn negative, so check this when lengthening kBurstLife.
      const float scale = 1.0f - 0.8f * time * time;
      size.keys.push_back({time, {scale, scale, scale}});
    }
    burst.tracks.push_back(std::move(path));
    burst.tracks.push_back(std::move(spin));
    burst.tracks.push_back(std::move(size));
  }
  // The clip is moved away here, so every track must already be in it.
  t.candies->addComponent<engine::Animator>().addClip(std::move(burst));

  t.pumpkin = scene.createTemplate("Pumpkin");
  t.pumpkin->setTag("Pumpkin");
  Shape pumpkinShape = Shape::round(ShapeKind::Pumpkin, kPumpkinRadius);
  pumpkinShape.secondary = kStemGreen;
  t.pumpkin->addComponent<Renderer>(pumpkinShape, kPumpkinOrange);
  t.pumpkin->addComponent<Collider>(Collider::sphere(kPumpkinRadius)).setRestitution(0.2f);
  addFallingBody(*t.pumpkin, 1.0f);
  // Needs the burst template, which is why the candies are made first; the chest cube uses the
  // same one.
  t.pumpkin->addComponent<CandySpawner>().Candies = t.candies;

  t.chestCube = scene.createTemplate("ChestCube");
  t.chestCube->setTag("Chest");
  Shape cubeShape = Shape::box(ShapeKind::ChestCube, {kChestCubeSize, kChestCubeSize, kChestCubeSize});
  cubeShape.secondary = kChestGold;
  cubeShape.cornerRadius = 0.08f;
  t.chestCube->addComponent<Renderer>(cubeShape, kChestWood);
  // A full-size box, since the rounded corners are only part of the look. The cube's larger mass
  // does not make it fall faster, but it pushes harder on what it hits.
  t.chestCube->addComponent<Collider>(Collider::box({kChestCubeSize, kChestCubeSize, kChestCubeSize}));
  addFallingBody(*t.chestCube, 1.5f);
  t.chestCube->addComponent<CandySpawner>().Candies = t.candies;
  return t;
}

void buildPlayField(engine::Scene& scene, GameHandler& handler) {
  const PlayFieldObjects field{handler.CandyGame, handler.CubeHolder, handler.PlayerBall};
  // Checked before anything is built, so a missing container leaves the scene without a half-made
  // field and handler.PlayerMaterial as it was.
  if (field.candyGame == nullptr || field.cubeHolder == nullptr || field.playerBall == nullptr) {
    scene.logLine("play field: CandyGame, CubeHolder or PlayerBall missing; the candy game cannot run");
    return;
  }
  handler.PlayerMaterial = buildFieldBody(scene, field, &GameHandler::playerScore, &GameHandler::gameOver);
  const FallingTemplates templates = makeFallingTemplates(scene);
  CubeSpawner& spawner = field.cubeHolder->addComponent<CubeSpawner>();
  spawner.Pumpkin = templates.pumpkin;
  spawner.ChestCube = templates.chestCube;
}

}  // namespace game
