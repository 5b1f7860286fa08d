// "TutorialScene": the game scene's economy screen, overlays, chest and play field, built by the
// same parts for the TutorialHandler, plus the tutorial's own spawner and collision handlers, the
// ten hints and the skip button. Only the game scene's ads, settings and store are left out.
#include "game/scenes/tutorial_scene.h"

#include <array>
#include <string>

#include "game/scenes/game_scene_parts.h"
#include "game/scenes/game_scene_widgets.h"
#include "game/scenes/play_field.h"
#include "game/tutorial/tutorial_collisions.h"
#include "game/tutorial/tutorial_cube_spawner.h"
#include "game/tutorial/tutorial_handler.h"

namespace game {
namespace {

using namespace scene_widgets;
using engine::AnchorPreset;
using engine::Vec2;

// What each hint says, the caption of the button that dismisses it, and where it sits. The level
// rows and the header are laid out from the screen's top, so the hints about them are too, and
// keep their place by them on a phone of any height: below the row they speak of with the tail
// up, or in the middle of a 9:16 screen's height with the tail down. The chest's hint keeps to the
// bottom, with the chest's own button.
struct Hint {
  const char* text = "";
  const char* action = "";
  float top = 0;     // the bubble's top edge below the screen's top, canvas units; < 0: see bottom
  float bottom = 0;  // otherwise its bottom edge above the screen's bottom
  int tail = 0;      // Callout variant: 0 tail down, 1 tail up
};

// Hints over the level rows start below row 0 (the bubble reaches over the locked rows); the one
// about unlocking level 2 starts below that row, so it never covers the Unlock button it asks for.
// The skip button (in the header's top right) ends 460 units down: the hints start below it.
constexpr float kBelowRow0 = 1000;
constexpr float kBelowRow1 = 1200;
constexpr float kMiddle = 760;

constexpr std::array<Hint, TutorialHandler::hintCount> kHints{{
    {"Welcome to Candyworks! Catch candy in a quick game, then sell it to grow your candy business.", "Next",
     kMiddle},
    {"Pumpkins fall from the sky. Each one your ball catches is a candy. Tap Play and watch!", "Play",
     kMiddle},
    {"A chest cube: 50 candy and a chest! Now drag your finger to steer the ball. The game ends when a "
     "pumpkin reaches the ground.",
     "Steer", 480},
    {"You won a chest! Tap Next, then tap the chest to open it, and once more to close it.", "Next", -1, 520},
    {"The candy is in your stock. Your vehicles sell it for coins.", "Next", kBelowRow0, 0, 1},
    {"Tap Sell: the level 1 vehicle takes a load of candy and brings back coins.", "Sell", kBelowRow0, 0, 1},
    {"Here are 40 gems. An upgrade makes a vehicle carry more and raises your income. Tap Upgrade.",
     "Upgrade", kBelowRow0, 0, 1},
    {"Here are 1000 coins. A booster sells a full load at ten times the price. Tap Boost.", "Boost",
     kBelowRow0, 0, 1},
    {"Unlock level 2 for a second vehicle and more income. Tap Unlock.", "Unlock", kBelowRow1, 0, 1},
    {"Well done! Your candy business is ready to grow. Tap Finish to start.", "Finish", kMiddle},
}};

// The play field with the tutorial's handlers and spawner. The drop point is straight above the
// ball's start, so the straight drops of stage 1 land on the ball, which is held still then.
void buildTutorialPlayField(engine::Scene& scene, TutorialHandler& handler) {
  const PlayFieldObjects field{handler.CandyGame, handler.CubeHolder, handler.PlayerBall};
  if (field.candyGame == nullptr || field.cubeHolder == nullptr || field.playerBall == nullptr) {
    scene.logLine("play field: CandyGame, CubeHolder or PlayerBall missing; the candy game cannot run");
    return;
  }
  const FieldGeometry geometry = buildFieldGeometry(scene, field);
  geometry.ground->addComponent<TutorialGroundCollision>();
  field.playerBall->addComponent<TutorialPlayerCollision>();
  handler.PlayerMaterial = geometry.ballMaterial;
  const FallingTemplates templates = makeFallingTemplates(scene);
  auto& spawner = field.cubeHolder->addComponent<TutorialCubeSpawner>();
  spawner.Pumpkin = templates.pumpkin;
  spawner.ChestCube = templates.chestCube;
}

void buildHints(engine::Scene& scene, TutorialHandler& handler) {
  const Bindings& ops = handler.operations();
  for (int n = 0; n < TutorialHandler::hintCount; ++n) {
    const Hint& hint = kHints[static_cast<std::size_t>(n)];
    engine::GameObject* callout =
        hint.top >= 0
            ? shape(scene, indexed("TutorialUI", n), nullptr, AnchorPreset::TopCenter, Vec2{0, -hint.top},
                    Vec2{960, 400}, engine::ShapeKind::Callout, palette::kCard, 48)
            : shape(scene, indexed("TutorialUI", n), nullptr, AnchorPreset::BottomCenter,
                    Vec2{0, hint.bottom}, Vec2{960, 400}, engine::ShapeKind::Callout, palette::kCard, 48);
    callout->getComponent<engine::Renderer>()->shape.variant = hint.tail;
    callout->getComponent<engine::Renderer>()->shape.secondary = palette::kPink;
    textObject(scene, indexed("TutorialText", n), callout, AnchorPreset::TopCenter, Vec2{0, -30},
               Vec2{880, 240}, hint.text, 44, palette::kInk, true);
    button(scene, indexed("TutorialNextButton", n), callout, AnchorPreset::BottomCenter, Vec2{0, 30},
           Vec2{360, 100}, hint.action, palette::kPink, "tutorialCounter", {n}, ops);
    callout->setActive(false);
    handler.TutorialUI[static_cast<std::size_t>(n)] = callout;
  }
}

}  // namespace

void buildTutorialScene(engine::Scene& scene, Services& services) {
  TutorialHandler& handler = scene.createObject("TutorialHandler")->addComponent<TutorialHandler>(services);
  buildControllerAndWorld(scene, handler);
  buildTutorialPlayField(scene, handler);
  buildScreens(scene, handler, false);
  buildHints(scene, handler);

  // Over everything and never hidden: the way out at any stage. It takes the slot the game
  // scene's settings button has on the economy screen.
  button(scene, "SkipTutorialButton", nullptr, AnchorPreset::TopLeft, Vec2{825, -340}, Vec2{225, 120}, "Skip",
         palette::kGrape, "skipTutorial", nlohmann::json::array(), handler.operations(), 44);
}

}  // namespace game
