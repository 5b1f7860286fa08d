// Everything drawn over the economy screen or the play field: the candy game's score, the chest
// screen, the offline-income offer, statistics, settings, store, the alert and the loading cover.
#include <string>

#include "engine/engine.h"
#include "game/economy/economy_controller.h"
#include "game/economy/economy_steps.h"
#include "game/scenes/game_scene_parts.h"
#include "game/scenes/game_scene_widgets.h"
#include "game/ui/scrolling_panels.h"

namespace game {
namespace {

using namespace scene_widgets;
using engine::AnchorPreset;
using engine::Vec2;

// An empty array rather than a default-constructed value, which nlohmann would make null: the
// buttons here whose operation takes no argument all pass this list, while those that need one
// pass a list such as {i}.
const nlohmann::json kNoArgs = nlohmann::json::array();
// The candy game's score board: the play field's own colours, a shade darker.
const engine::Color kScoreBoard{0.16f, 0.1f, 0.26f};
const engine::Color kScoreBoardEdge{0.45f, 0.3f, 0.62f};

// A dimmed full-screen overlay holding one centred card.
engine::GameObject* modal(engine::Scene& scene, const std::string& name, const std::string& cardName,
                          Vec2 cardSize, engine::GameObject** card) {
  // The two results go different ways: the overlay is returned, for the handler to switch on and
  // off, and the card comes back through `card`, for the builder to hang its content on. `card` is
  // written unconditionally, so it must not be null.
  engine::GameObject* overlay = layer(scene, name, nullptr);
  // The dimming belongs to the overlay itself, so it comes and goes with the card and needs no
  // object of its own.
  overlay->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Panel), palette::kDim);
  *card = shape(scene, cardName, overlay, AnchorPreset::Center, Vec2{0, 0}, cardSize, engine::ShapeKind::Card,
                palette::kCard, 48);
  // Hidden before the caller has filled the card. The builders go on adding children to the
  // inactive tree, and the whole of it appears once the overlay is activated.
  overlay->setActive(false);
  return overlay;
}

// Builds the chest screen hidden and leaves the handler the panel, the group of texts and, in the
// full game, the ad button. Without ads `ChestAdButton` is not assigned here, so code shared with
// the tutorial can't count on it.
void buildChestScreen(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings) {
  const Bindings& ops = handler.operations();
  // No background: the 3D chest shows through.
  engine::GameObject* panel = layer(scene, "ChestPanel", nullptr);
  // Below the header's row of buttons (the tutorial's skip button stays there), above the chest.
  engine::GameObject* texts = scene.createObject("ChestTextsPanel", panel);
  // The two plates inside take 130 and 120 of these 300 units, one anchored to the top and one to
  // the bottom, so changing the height moves them apart or together.
  rect(texts, AnchorPreset::TopCenter, Vec2{0, -470}, Vec2{900, 300});
  engine::GameObject* typeGroup = shape(scene, "ChestTypeGroup", texts, AnchorPreset::TopCenter, Vec2{0, 0},
                                        Vec2{700, 130}, engine::ShapeKind::Label, palette::kLemon, 60);
  textObject(scene, "ChestTypeText", typeGroup, AnchorPreset::Center, Vec2{0, 0}, Vec2{680, 120}, "", 80,
             palette::kInk, true);
  engine::GameObject* incomeGroup =
      shape(scene, "ChestIncomeGroup", texts, AnchorPreset::BottomCenter, Vec2{0, 0}, Vec2{600, 120},
            engine::ShapeKind::Label, palette::kCard, 60);
  textObject(scene, "ChestIncomeText", incomeGroup, AnchorPreset::Center, Vec2{0, 0}, Vec2{580, 110}, "", 70,
             palette::kPink, true);
  handler.ChestTextsPanel = texts;

  button(scene, "OpenChestButton", panel, AnchorPreset::BottomCenter, Vec2{0, 330}, Vec2{640, 150},
         "Tap the Chest", palette::kPink, "openChest", kNoArgs, ops, 56);
  if (withAdsAndSettings) {
    // The caption is worked out from the handler's tuning when the scene is built, so a tuning
    // changed later does not reach this button by itself.
    engine::Button& ad = button(scene, "ChestAdButton", panel, AnchorPreset::BottomCenter, Vec2{0, 150},
                                Vec2{640, 130}, economy::chestAdCaption(handler.tuning()), palette::kGrape,
                                "chestAdButtonPressed", kNoArgs, ops, 46);
    // Hidden separately from the panel: activating `ChestPanel` alone does not bring the ad button
    // up, it has to be activated as well.
    ad.gameObject().setActive(false);
    handler.ChestAdButton = &ad.gameObject();
  }
  panel->setActive(false);
  handler.ChestPanel = panel;
}

// Called for the full game only, so `OfflineIncomeAdPanel` is not assigned in a scene built
// without ads.
void buildOfflineIncomeOffer(engine::Scene& scene, EconomyController& handler) {
  const Bindings& ops = handler.operations();
  engine::GameObject* card = nullptr;
  engine::GameObject* panel =
      modal(scene, "OfflineIncomeAdPanel", "OfflineIncomeCard", Vec2{900, 700}, &card);
  // Starts empty, and only the panel is handed to the handler, not this text. Check how the text
  // gets filled before changing its name or its place among the card's children.
  textObject(scene, "OfflineIncomeText", card, AnchorPreset::TopCenter, Vec2{0, -200}, Vec2{820, 300}, "", 50,
             palette::kInk, true);
  button(scene, "OfflineIncomeAdButton", card, AnchorPreset::BottomCenter, Vec2{0, 230}, Vec2{620, 130},
         "Watch Video", palette::kGrape, "offlineIncomeAdButtonPressed", kNoArgs, ops);
  button(scene, "OfflineIncomeCloseButton", card, AnchorPreset::BottomCenter, Vec2{0, 85}, Vec2{620, 110},
         "No Thanks", palette::kSky, "offlineIncomeAdButtonClose", kNoArgs, ops);
  handler.OfflineIncomeAdPanel = panel;
}

// Statistics: a scroll view whose content (first child of its first child of the panel's first
// child) is the strip of eleven pages, 315 units apart: the overall page, then one per level.
void buildStatistics(engine::Scene& scene, EconomyController& handler) {
  const Bindings& ops = handler.operations();
  // Taken from the economy code rather than repeated here, so that the layout and whatever else
  // uses the page height stay in step. The viewport is two pages high, 630 units; the strip has
  // one page more than there are levels, 11 x 315 = 3465.
  constexpr float kPage = economy::kStatsPageHeight;
  engine::GameObject* card = nullptr;
  engine::GameObject* panel = modal(scene, "StatsPanel", "StatsScrollView", Vec2{960, 1000}, &card);
  // The viewport must be the card's first child: toStats reaches the strip by child indexes.
  engine::GameObject* viewport = scene.createObject("StatsViewport", card);
  rect(viewport, AnchorPreset::TopCenter, Vec2{0, -150}, Vec2{900, kPage * 2});
  textObject(scene, "StatsTitle", card, AnchorPreset::TopCenter, Vec2{0, -70}, Vec2{800, 90}, "Statistics",
             64, palette::kPink, true);
  engine::GameObject* strip = scene.createObject("StatsSlidePanel", viewport);
  auto& stripRect = rect(strip, AnchorPreset::TopCenter, Vec2{0, 0}, Vec2{900, kPage * (kLevelCount + 1)});
  // With the pivot on its top edge the strip starts flush with the top of the viewport, showing
  // the overall page first, and its position measures how far it has been scrolled.
  stripRect.pivot = Vec2{0.5f, 1.0f};
  stripRect.scrollVertical = true;
  strip->addComponent<StatsSlideScript>();
  handler.StatsSlidePanel = strip;

  engine::GameObject* overall =
      shape(scene, "StatsOverallPage", strip, AnchorPreset::TopCenter, Vec2{0, -kPage / 2},
            Vec2{880, kPage - 10}, engine::ShapeKind::Card, palette::kRow, 30);
  const char* overallLines[] = {"Level: ",       "Total Income: ", "Offline Income: ", "Candies Sold: ",
                                "Coins Spent: ", "Gems Spent: ",   "High Score: ",     "Games Played: "};
  // The bound is written out, so it must change together with `overallLines`. Eight lines of 36
  // units and the margin of 12 add up to 300, and the page is 305 high: a ninth line would not
  // fit.
  for (int line = 0; line < 8; ++line) {
    textObject(scene, indexed("StatsOverallLine", line), overall, AnchorPreset::TopLeft,
               Vec2{40, -12.0f - 36.0f * static_cast<float>(line)}, Vec2{800, 36}, overallLines[line], 30,
               palette::kInk, line == 0, engine::TextAlign::Left);
  }

  for (int i = 0; i < kLevelCount; ++i) {
    // The same rule as for the rows of the economy screen: level 1 starts open and the others
    // locked. The two screens must agree on this starting state.
    const bool locked = i >= 1;
    // Level index i takes slot i + 1, because slot 0 is the overall page: index 0 lies at -315 -
    // 157.5 = -472.5. A level row passes the same i + 1 to `toStats`, so moving the pages here
    // would open the wrong one.
    engine::GameObject* page = shape(scene, indexed("LevelStatsPages", i), strip, AnchorPreset::TopCenter,
                                     Vec2{0, -kPage * static_cast<float>(i + 1) - kPage / 2},
                                     Vec2{880, kPage - 10}, engine::ShapeKind::Card, palette::kRow, 30);
    // 0: the locked cover; 1 and 2: static title and picture; 3 to 7: the figures.
    engine::GameObject* cover = shape(scene, indexed("LevelStatsLocked", i), page, AnchorPreset::StretchAll,
                                      Vec2{0, 0}, Vec2{0, 0}, engine::ShapeKind::Cover, palette::kCover, 30);
    textObject(scene, indexed("LevelStatsLockedText", i), cover, AnchorPreset::Center, Vec2{0, 0},
               Vec2{800, 80}, "Level " + std::to_string(i + 1) + " is locked", 44, palette::kWhite, true);
    // Collects children 1 to 7, everything on the page except the cover, so that they can be
    // switched together below.
    std::vector<engine::GameObject*> shown;
    shown.push_back(&textObject(scene, indexed("LevelStatsTitle", i), page, AnchorPreset::TopLeft,
                                Vec2{40, -30}, Vec2{260, 60}, "Level " + std::to_string(i + 1), 40,
                                palette::kPink, true)
                         .gameObject());
    engine::GameObject* picture =
        shape(scene, indexed("LevelStatsVehicle", i), page, AnchorPreset::MiddleLeft, Vec2{40, -30},
              Vec2{220, 120}, engine::ShapeKind::Vehicle,
              engine::Color::fromHSV(static_cast<float>(i) / static_cast<float>(kLevelCount), 0.55f, 1.0f));
    // Variant and hue are computed from i exactly as for the vehicle in the level's row, so both
    // screens show the same vehicle; change them together.
    picture->getComponent<engine::Renderer>()->shape.variant = i;
    shown.push_back(picture);
    const char* lines[] = {
        "Income: ", "Upgrade Price: ", "Booster Price: ", "Transport Limit: ", "Upgrades: "};
    for (int line = 0; line < 5; ++line) {
      shown.push_back(&textObject(scene, indexed("LevelStatsLine", i * 10 + line), page,
                                  AnchorPreset::TopLeft, Vec2{360, -40.0f - 50.0f * static_cast<float>(line)},
                                  Vec2{500, 44}, lines[line], 32, palette::kInk, false,
                                  engine::TextAlign::Left)
                           .gameObject());
    }
    cover->setActive(locked);
    // The cover is the first child and so is drawn beneath its siblings; they have to be hidden
    // for it to be seen. Unlocking a level therefore takes both steps: cover off, children 1 to 7
    // on.
    for (engine::GameObject* object : shown) {
      object->setActive(!locked);
    }
  }

  button(scene, "CloseStatsButton", card, AnchorPreset::BottomCenter, Vec2{0, 90}, Vec2{500, 120}, "Close",
         palette::kPink, "closeStatsButton", kNoArgs, ops);
  handler.StatsPanel = panel;
}

// Built for the full game only, under the same flag as the header's Settings button. The handler
// gets the panel and the two ticks, which are left as created here, whatever the player's setting
// is.
void buildSettings(engine::Scene& scene, EconomyController& handler) {
  const Bindings& ops = handler.operations();
  engine::GameObject* card = nullptr;
  engine::GameObject* panel = modal(scene, "SettingsPanel", "SettingsCard", Vec2{860, 1100}, &card);
  textObject(scene, "SettingsTitle", card, AnchorPreset::TopCenter, Vec2{0, -80}, Vec2{700, 100}, "Settings",
             68, palette::kPink, true);
  engine::Button& music =
      button(scene, "MusicButton", card, AnchorPreset::TopCenter, Vec2{0, -230}, Vec2{600, 130}, "Music",
             palette::kSky, "onMusicButtonPressed", kNoArgs, ops);
  // A child of the button, so it moves with it; the handler keeps the tick itself and can switch
  // it without touching the button.
  handler.MusicTick = shape(scene, "MusicTick", &music.gameObject(), AnchorPreset::MiddleRight, Vec2{-70, 0},
                            Vec2{80, 80}, engine::ShapeKind::Tick, palette::kWhite);
  engine::Button& sound =
      button(scene, "SoundButton", card, AnchorPreset::TopCenter, Vec2{0, -390}, Vec2{600, 130}, "Sound",
             palette::kSky, "onSoundButtonPressed", kNoArgs, ops);
  handler.SoundTick = shape(scene, "SoundTick", &sound.gameObject(), AnchorPreset::MiddleRight, Vec2{-70, 0},
                            Vec2{80, 80}, engine::ShapeKind::Tick, palette::kWhite);
  // The operation is looked up by this string, so its spelling has to match the handler's bindings
  // letter for letter.
  button(scene, "TutorialButton", card, AnchorPreset::TopCenter, Vec2{0, -550}, Vec2{600, 130}, "Tutorial",
         palette::kMint, "onTutorialButtonPresed", kNoArgs, ops);
  button(scene, "RateButton", card, AnchorPreset::TopCenter, Vec2{0, -710}, Vec2{600, 130}, "Rate Us",
         palette::kLemon, "toStoreRating", kNoArgs, ops);
  button(scene, "ScoreBoardButton", card, AnchorPreset::TopCenter, Vec2{0, -870}, Vec2{600, 130},
         "Scoreboard", palette::kGrape, "toScoreBoard", kNoArgs, ops);
  button(scene, "CloseSettingsButton", card, AnchorPreset::TopRight, Vec2{-70, -70}, Vec2{100, 100}, "X",
         palette::kPink, "closeSettingsButton", kNoArgs, ops, 56);
  handler.SettingsPanel = panel;
}

// The text is fixed and the one operation bound here closes the panel, so the handler needs
// nothing but the panel.
void buildStore(engine::Scene& scene, EconomyController& handler) {
  const Bindings& ops = handler.operations();
  engine::GameObject* card = nullptr;
  engine::GameObject* panel = modal(scene, "StorePanel", "StoreCard", Vec2{860, 800}, &card);
  textObject(scene, "StoreTitle", card, AnchorPreset::TopCenter, Vec2{0, -90}, Vec2{700, 100}, "Candy Store",
             68, palette::kPink, true);
  textObject(scene, "StoreText", card, AnchorPreset::Center, Vec2{0, 30}, Vec2{760, 200},
             "New treats are on their way!", 46);
  button(scene, "CloseStoreButton", card, AnchorPreset::BottomCenter, Vec2{0, 100}, Vec2{500, 120}, "Close",
         palette::kPink, "closeStoreButton", kNoArgs, ops);
  handler.StorePanel = panel;
}

// One alert shared by the whole scene: its text starts empty and is to be filled in before the
// panel is shown.
void buildAlert(engine::Scene& scene, EconomyController& handler) {
  const Bindings& ops = handler.operations();
  engine::GameObject* card = nullptr;
  engine::GameObject* panel = modal(scene, "AlertPanel", "AlertCard", Vec2{860, 520}, &card);
  textObject(scene, "AlertText", card, AnchorPreset::TopCenter, Vec2{0, -60}, Vec2{780, 240}, "", 52,
             palette::kInk, true);
  button(scene, "CloseAlertButton", card, AnchorPreset::BottomCenter, Vec2{0, 60}, Vec2{400, 120}, "OK",
         palette::kPink, "closeAlert", kNoArgs, ops);
  handler.AlertPanel = panel;
}

// Unlike the modals this panel is left active, so it covers the scene from the first frame until
// it is switched off. It uses the background colour instead of the dim one, to hide what is
// beneath.
void buildLoadingCover(engine::Scene& scene, EconomyController& handler) {
  engine::GameObject* panel = layer(scene, "LoadingPanel", nullptr);
  panel->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Panel), palette::kBackground);
  shape(scene, "LoadingSpinner", panel, AnchorPreset::Center, Vec2{0, 80}, Vec2{160, 160},
        engine::ShapeKind::Spinner, palette::kPink);
  textObject(scene, "LoadingText", panel, AnchorPreset::Center, Vec2{0, -80}, Vec2{800, 90}, "Loading...", 56,
             palette::kInk, true);
  handler.LoadingPanel = panel;
}

}  // namespace

void buildOverlays(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings) {
  // The score sits on a board of its own at the top: pumpkins fall in behind it, never over the
  // figures. The board is the score's own object, so it shows and hides with it.
  engine::GameObject* board = shape(scene, "CandyScore", nullptr, AnchorPreset::TopCenter, Vec2{0, -60},
                                    Vec2{560, 150}, engine::ShapeKind::Label, kScoreBoard, 75);
  // The edge colour is not among the arguments of `shape`, so it is set on the renderer
  // afterwards.
  board->getComponent<engine::Renderer>()->shape.secondary = kScoreBoardEdge;
  handler.CandyScore = &label(board, "0", 100, palette::kWhite, true);
  handler.CandyScore->gameObject().setActive(false);
  buildChestScreen(scene, handler, withAdsAndSettings);
  // The flag must have the value given to `buildEconomyScreen`: the header's Store and Settings
  // buttons exist under the same condition, and they need the panels built here.
  if (withAdsAndSettings) {
    buildOfflineIncomeOffer(scene, handler);
  }
  // Built in both cases, since the header has its Stats button with or without ads.
  buildStatistics(scene, handler);
  if (withAdsAndSettings) {
    buildSettings(scene, handler);
    buildStore(scene, handler);
  }
  // The alert comes after the other panels and the loading cover after the alert, so that each is
  // drawn over what was built before it.
  buildAlert(scene, handler);
  buildLoadingCover(scene, handler);
}

}  // namespace game
