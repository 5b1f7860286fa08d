#include "game/scenes/menu_scene.h"

#include <functional>
#include <string>
#include <utility>

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/text.h"
#include "game/menu/main_handler.h"

namespace game {

namespace {
// The menu's own palette and builders. The game scene's builders (scene_widgets) have some of the
// same names, and the scene files are compiled as one unit: these keep to a namespace of their own.
namespace menu_look {

using engine::AnchorPreset;
using engine::Color;
using engine::GameObject;
using engine::ShapeKind;
using engine::Vec2;

// The candy palette of the menu; the game scene's content keeps to the same family.
namespace palette {
constexpr Color kBubblegum{1.0f, 0.80f, 0.88f};      // background
constexpr Color kRaspberry{0.78f, 0.12f, 0.45f};     // title, headings
constexpr Color kCocoa{0.36f, 0.18f, 0.12f};         // body text
constexpr Color kCream{1.0f, 0.97f, 0.91f};          // cards
constexpr Color kMint{0.27f, 0.80f, 0.58f};          // play
constexpr Color kLemon{1.0f, 0.84f, 0.30f};          // store
constexpr Color kBlueberry{0.42f, 0.62f, 0.96f};     // settings
constexpr Color kGrape{0.66f, 0.50f, 0.92f};         // scores
constexpr Color kTangerine{1.0f, 0.62f, 0.30f};      // rate us
constexpr Color kStrawberry{0.93f, 0.30f, 0.40f};    // close buttons
constexpr Color kSugar{1.0f, 1.0f, 1.0f};            // text on buttons, tick boxes
constexpr Color kLime{0.22f, 0.70f, 0.34f};          // tick marks
constexpr Color kShade{0.28f, 0.06f, 0.18f, 0.55f};  // dims the menu behind an open panel
constexpr Color kFrosting{0.98f, 0.56f, 0.74f};      // loading cover (opaque: nothing shows through)
constexpr Color kGold{1.0f, 0.76f, 0.12f};           // coin
}  // namespace palette

// A UI object: a rectangle at an anchor preset and, when given a shape, its look.
GameObject* uiObject(engine::Scene& scene, std::string name, GameObject* parent, AnchorPreset preset,
                     Vec2 position, Vec2 size) {
  GameObject* object = scene.createObject(std::move(name), parent);
  object->addComponent<engine::RectTransform>(preset, position, size);
  return object;
}

GameObject* stretched(engine::Scene& scene, std::string name, GameObject* parent) {
  GameObject* object = scene.createObject(std::move(name), parent);
  object->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
  return object;
}

void look(GameObject* object, ShapeKind kind, Color color, float cornerRadius = 0.0f) {
  engine::Shape shape = engine::Shape::rounded(kind, cornerRadius);
  object->addComponent<engine::Renderer>(std::move(shape), color);
}

engine::Text& label(GameObject* object, std::string text, float fontSize, Color color, bool bold = false,
                    engine::TextAlign alignment = engine::TextAlign::Center) {
  engine::Text& t = object->addComponent<engine::Text>(std::move(text), fontSize);
  t.color = color;
  t.bold = bold;
  t.alignment = alignment;
  return t;
}

GameObject* textObject(engine::Scene& scene, std::string name, GameObject* parent, AnchorPreset preset,
                       Vec2 position, Vec2 size, std::string text, float fontSize, Color color,
                       bool bold = false) {
  GameObject* object = uiObject(scene, std::move(name), parent, preset, position, size);
  label(object, std::move(text), fontSize, color, bold);
  return object;
}

// A button face with its caption, bound to one of the controller's operations.
GameObject* button(engine::Scene& scene, std::string name, GameObject* parent, AnchorPreset preset,
                   Vec2 position, Vec2 size, Color face, std::string caption, float fontSize,
                   const std::string& op, const game::Bindings& ops) {
  GameObject* object = uiObject(scene, std::move(name), parent, preset, position, size);
  look(object, ShapeKind::ButtonFace, face, size.y * 0.3f);
  label(object, std::move(caption), fontSize, palette::kSugar, true);
  ops.bind(object->addComponent<engine::Button>(), op);
  return object;
}

// An overlay panel: a shade over the whole menu and a card in the middle with a heading and a
// close button in its top-right corner. Inactive until its button opens it.
struct Overlay {
  GameObject* panel;
  GameObject* card;
};

Overlay overlay(engine::Scene& scene, GameObject* parent, const std::string& name, const std::string& heading,
                Vec2 cardSize, const std::string& closeName, const std::string& closeOp,
                const game::Bindings& ops) {
  GameObject* panel = stretched(scene, name, parent);
  look(panel, ShapeKind::Panel, palette::kShade);
  GameObject* card = uiObject(scene, name + "Card", panel, AnchorPreset::Center, {0, 0}, cardSize);
  look(card, ShapeKind::Card, palette::kCream, 56);
  card->getComponent<engine::Renderer>()->shape.secondary = palette::kRaspberry;
  textObject(scene, name + "Title", card, AnchorPreset::TopCenter, {0, -90}, {cardSize.x - 320, 120}, heading,
             80, palette::kRaspberry, true);
  button(scene, closeName, card, AnchorPreset::TopRight, {-80, -80}, {110, 110}, palette::kStrawberry, "X",
         64, closeOp, ops);
  panel->setActive(false);
  return {panel, card};
}

// An audio toggle row: the whole row is the button; the tick sits in a box at its right end.
GameObject* toggleRow(engine::Scene& scene, GameObject* card, const std::string& name,
                      const std::string& caption, float y, const std::string& op, const game::Bindings& ops) {
  GameObject* row = uiObject(scene, name + "Button", card, AnchorPreset::Center, {0, y}, {640, 150});
  look(row, ShapeKind::ButtonFace, palette::kBlueberry, 45);
  label(row, "   " + caption, 64, palette::kSugar, true, engine::TextAlign::Left);
  ops.bind(row->addComponent<engine::Button>(), op);
  GameObject* box = uiObject(scene, name + "TickBox", row, AnchorPreset::MiddleRight, {-85, 0}, {100, 100});
  look(box, ShapeKind::Label, palette::kSugar, 20);
  GameObject* tick = uiObject(scene, name + "Tick", box, AnchorPreset::Center, {0, 0}, {80, 80});
  look(tick, ShapeKind::Tick, palette::kLime);
  return tick;
}

void build(engine::Scene& scene, Services& services) {
  GameObject* controller = scene.createObject("MainHandler");
  MainHandler& handler = controller->addComponent<MainHandler>(services);
  const game::Bindings& ops = handler.operations();
  handler.Mixer = &scene.engine().mixer();

  GameObject* background = stretched(scene, "MenuBackground", nullptr);
  look(background, ShapeKind::Panel, palette::kBubblegum);

  textObject(scene, "TitleText", background, AnchorPreset::TopCenter, {0, -300}, {1000, 200}, "Candyworks",
             128, palette::kRaspberry, true);
  textObject(scene, "TaglineText", background, AnchorPreset::TopCenter, {0, -440}, {1000, 80},
             "Catch pumpkins, sell candy!", 52, palette::kCocoa);

  // The coin total, on a plate under the title.
  GameObject* coinPlate =
      uiObject(scene, "CoinPlate", background, AnchorPreset::TopCenter, {0, -620}, {620, 150});
  look(coinPlate, ShapeKind::Label, palette::kCream, 75);
  GameObject* coinIcon =
      uiObject(scene, "CoinIcon", coinPlate, AnchorPreset::MiddleLeft, {90, 0}, {100, 100});
  look(coinIcon, ShapeKind::Icon, palette::kGold);
  coinIcon->getComponent<engine::Renderer>()->shape.icon = "coin";
  GameObject* coinText = textObject(scene, "CoinText", coinPlate, AnchorPreset::Center, {50, 0}, {420, 120},
                                    "0", 76, palette::kCocoa, true);
  handler.CoinText = coinText->getComponent<engine::Text>();

  button(scene, "PlayButton", background, AnchorPreset::Center, {0, 60}, {640, 220}, palette::kMint, "Play",
         110, "onPlayButtonPressed", ops);

  // Four round-cornered squares under the play button, two by two.
  const Vec2 small{300, 200};
  button(scene, "StoreButton", background, AnchorPreset::Center, {-170, -250}, small, palette::kLemon,
         "Store", 60, "onStoreButtonPressed", ops);
  button(scene, "SettingsButton", background, AnchorPreset::Center, {170, -250}, small, palette::kBlueberry,
         "Settings", 60, "onSettingsButtonPressed", ops);
  button(scene, "ScoreboardButton", background, AnchorPreset::Center, {-170, -490}, small, palette::kGrape,
         "Scores", 60, "onScoreboardButtonPressed", ops);
  button(scene, "RateUsButton", background, AnchorPreset::Center, {170, -490}, small, palette::kTangerine,
         "Rate us", 60, "onRateUsButtonPressed", ops);

  // Overlays, after the menu so they draw over it.
  const Overlay store = overlay(scene, background, "StorePanel", "Store", {900, 900}, "CloseStoreButton",
                                "closeStoreButton", ops);
  textObject(scene, "StoreMessageText", store.card, AnchorPreset::Center, {0, -20}, {760, 300},
             "Nothing for sale yet.\nCheck back soon!", 56, palette::kCocoa);
  handler.StorePanel = store.panel;

  const Overlay settings = overlay(scene, background, "SettingsPanel", "Settings", {900, 800},
                                   "CloseSettingsButton", "closeSettingsButton", ops);
  handler.MusicTick = toggleRow(scene, settings.card, "Music", "Music", 60, "onMusicButtonPressed", ops);
  handler.SoundTick =
      toggleRow(scene, settings.card, "Sound", "Sound effects", -160, "onSoundButtonPressed", ops);
  handler.SettingsPanel = settings.panel;

  const Overlay rateUs = overlay(scene, background, "RateUsPanel", "Rate us", {900, 800}, "CloseRateUsButton",
                                 "closeRateUsButton", ops);
  textObject(scene, "RateUsMessageText", rateUs.card, AnchorPreset::Center, {0, 60}, {760, 220},
             "Enjoying Candyworks?\nTell us in the store!", 56, palette::kCocoa);
  button(scene, "RateNowButton", rateUs.card, AnchorPreset::BottomCenter, {0, 170}, {560, 160},
         palette::kTangerine, "Rate now", 70, "toStoreRating", ops);
  handler.RateUsPanel = rateUs.panel;

  // The loading cover goes last so it hides everything until the record is ready.
  GameObject* loading = stretched(scene, "LoadingPanel", background);
  look(loading, ShapeKind::Cover, palette::kFrosting);
  GameObject* spinner = uiObject(scene, "LoadingSpinner", loading, AnchorPreset::Center, {0, 80}, {200, 200});
  look(spinner, ShapeKind::Spinner, palette::kSugar);
  textObject(scene, "LoadingText", loading, AnchorPreset::Center, {0, -120}, {800, 100}, "Loading...", 64,
             palette::kSugar, true);
  handler.LoadingPanel = loading;
}

}  // namespace menu_look
}  // namespace

void buildMenuScene(engine::Scene& scene, Services& services) {
  menu_look::build(scene, services);
}

}  // namespace game
