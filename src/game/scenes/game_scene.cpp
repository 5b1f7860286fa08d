// "GameScene": the controller, the economy screen with its ten level rows, the overlays, the
// candy game's play field and the 3D chest. Object names are what the controller, the driver and
// the front end find them by; child order is part of the layout where the controller addresses
// children by index.
#include "game/scenes/game_scene.h"

#include <string>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/slider.h"
#include "game/economy/game_handler.h"
#include "game/scenes/game_scene_parts.h"
#include "game/scenes/game_scene_widgets.h"
#include "game/scenes/play_field.h"
#include "game/ui/scrolling_panels.h"

namespace game {
namespace {

using namespace scene_widgets;
using engine::AnchorPreset;
using engine::Vec2;
using engine::Vec3;

// Background music for the economy screen, started with the scene.
class BackgroundMusic final : public engine::CloneableBehaviour<BackgroundMusic> {
 public:
  void start() override {
    if (auto* sound = gameObject().getComponent<engine::Sound>()) {
      sound->play();
    }
  }
  const char* typeName() const override { return "BackgroundMusic"; }
};

engine::Sound* soundObject(engine::Scene& scene, engine::GameObject* parent, const std::string& name,
                           const std::string& clip) {
  return &scene.createObject(name, parent)->addComponent<engine::Sound>(clip, engine::kSoundFxGroup);
}

}  // namespace

void buildSounds(engine::Scene& scene, EconomyController& handler) {
  engine::GameObject* sounds = scene.createObject("Sounds");
  handler.SpecialScoreSound = soundObject(scene, sounds, "SpecialScoreSound", "specialScore");
  handler.ScoreSound = soundObject(scene, sounds, "ScoreSound", "score");
  handler.CoinSound = soundObject(scene, sounds, "CoinSound", "coin");
  handler.UpgradeSound = soundObject(scene, sounds, "UpgradeSound", "upgrade");
  handler.GameOverSound = soundObject(scene, sounds, "GameOverSound", "gameOver");
  handler.ChestOpenSound = soundObject(scene, sounds, "ChestOpenSound", "chestOpen");
  engine::GameObject* music = scene.createObject("BackgroundMusic", sounds);
  music->addComponent<engine::Sound>("gameMusic", engine::kMusicGroup, true);
  music->addComponent<BackgroundMusic>();
}

namespace {

engine::AnimationClip lidClip(const char* name, float from, float to) {
  engine::AnimationClip clip;
  clip.name = name;
  engine::AnimationTrack track;
  track.target = "ChestLid";
  track.property = engine::AnimatedProperty::LocalEulerAngles;
  track.keys = {{0.0f, Vec3{from, 0, 0}}, {0.45f, Vec3{to, 0, 0}}};
  clip.tracks.push_back(std::move(track));
  return clip;
}

}  // namespace

// The play field's containers are filled by buildPlayField (or the tutorial's own); the chest is
// framed by the chest screen's camera at (-200, 0, -700).
void buildWorld(engine::Scene& scene, EconomyController& handler) {
  engine::GameObject* candyGame = scene.createObject("CandyGame");
  candyGame->setActive(false);
  handler.CandyGame = candyGame;
  handler.CubeHolder = scene.createObject("CubeHolder", candyGame);
  handler.CubeHolder->setPosition(Vec3{-25, 6.5f, -1});
  handler.PlayerBall = scene.createObject("PlayerBall", candyGame);
  handler.PlayerBall->setTag("Player");
  handler.PlayerBall->setPosition(Vec3{-25, -3, -1});

  engine::GameObject* chest = scene.createObject("Chest");
  chest->setPosition(Vec3{-200, -0.9f, -694});
  chest->setLocalEulerAngles(Vec3{0, 180, 0});
  engine::GameObject* body = scene.createObject("ChestBody", chest);
  body->addComponent<engine::Renderer>(
      engine::Shape::box(engine::ShapeKind::ChestBody, Vec3{2.2f, 1.3f, 1.4f}),
      engine::Color(0.72f, 0.42f, 0.2f));
  engine::GameObject* lid = scene.createObject("ChestLid", chest);
  lid->setLocalPosition(Vec3{0, 0.65f, 0.7f});
  lid->addComponent<engine::Renderer>(engine::Shape::box(engine::ShapeKind::ChestLid, Vec3{2.2f, 0.5f, 1.4f}),
                                      engine::Color(0.8f, 0.5f, 0.24f));
  // Shown while the chest screen is up: the treasure's glow inside the chest.
  engine::GameObject* glow = scene.createObject("ChestGlow", chest);
  glow->setLocalPosition(Vec3{0, 0.7f, 0});
  glow->addComponent<engine::Renderer>(engine::Shape::round(engine::ShapeKind::Sphere, 0.5f),
                                       engine::Color(1.0f, 0.9f, 0.4f, 0.8f));
  glow->setActive(false);
  auto& animator = chest->addComponent<engine::Animator>();
  animator.addClip(lidClip("OpenChest", 0, -110));
  animator.addClip(lidClip("CloseChest", -110, 0));
  handler.Chest = chest;
}

void buildControllerAndWorld(engine::Scene& scene, EconomyController& handler) {
  handler.Mixer = &scene.engine().mixer();
  handler.gameObject().addComponent<CameraScript>();
  scene.camera().position = Vec3{-25, 1, -10};
  scene.camera().orthographic = true;

  buildSounds(scene, handler);
  buildWorld(scene, handler);
}

void buildScreens(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings) {
  buildEconomyScreen(scene, handler, withAdsAndSettings);
  buildOverlays(scene, handler, withAdsAndSettings);
}

void buildGameScene(engine::Scene& scene, Services& services, const EconomyTuning& tuning) {
  GameHandler& handler = scene.createObject("GameHandler")->addComponent<GameHandler>(services, tuning);
  buildControllerAndWorld(scene, handler);
  buildPlayField(scene, handler);
  buildScreens(scene, handler, true);
}

}  // namespace game
