// The economy screen: resource header, energy, the action buttons and the ten level rows.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/animator.h"
#include "engine/engine.h"
#include "engine/slider.h"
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
using engine::Vec3;

constexpr float kRowPitch = 200.0f;  // rows are this far apart in the list
constexpr float kRowHeight = 186.0f;
constexpr float kHeaderHeight = 700.0f;  // the list starts below the header (its lowest bound)
constexpr float kVehicleHome = 40.0f;    // the vehicle's left edge in its row when it is parked
constexpr float kVehicleY = -15.0f;      // and its middle's height
// On a trip the vehicle rides small along its row's trip bar, from the bar's start to its end,
// clear of the sell limit and the buttons.
constexpr float kTripScale = 0.5f;
constexpr float kTripY = -18.0f;
constexpr float kTripBarWidth = 290.0f;
constexpr float kTripLane = kTripBarWidth - 220.0f * kTripScale;  // how far the small vehicle rides

// The unlock button is offered for the lowest locked level only, and only once the record is in:
// `unlockLevel` counts on levels opening in order.
class UnlockOffer final : public engine::CloneableBehaviour<UnlockOffer> {
 public:
  void start() override { refresh(); }
  // Polled every update because the record can arrive, and the level can rise, at any time after
  // the scene has started.
  void update() override { refresh(); }
  const char* typeName() const override { return "UnlockOffer"; }

  // Set by buildEconomyScreen; while it is null, refresh leaves the buttons as they are.
  const EconomyController* handler = nullptr;
  // Indexed by level and filled row by row in buildLevelRow; empty slots are skipped.
  PerLevel<engine::Button*> unlockButtons{};

 private:
  void refresh() {
    if (handler == nullptr) {
      return;
    }
    for (int i = 0; i < kLevelCount; ++i) {
      if (unlockButtons[i] == nullptr) {
        continue;
      }
      // The level counts unlocked rows from 1 while i counts from 0, so the count equals the index
      // of the first locked row: at level 3, rows 0 to 2 are open and i == 3 matches. With every
      // level open no index matches and all the buttons go off. Whole numbers this small are exact
      // in a float, so == is reliable.
      const bool lowestLocked = handler->recordLoaded() && static_cast<float>(i) == handler->level;
      unlockButtons[i]->setInteractable(lowestLocked);
    }
  }
};

// A delivery on the economy screen, inside the vehicle's own row: the row's trip bar fills as the
// trip runs out, and once the leaving clip ("Ride") has put the vehicle on the bar's start it
// rides along the bar with the trip; the returning clip ("RideBack") brings it home from there.
class TripView final : public engine::CloneableBehaviour<TripView> {
 public:
  void update() override {
    if (handler == nullptr) {
      return;
    }
    for (int i = 0; i < kLevelCount; ++i) {
      if (tripBars[i] == nullptr) {
        continue;
      }
      const bool onTrip = handler->isTransportRegen[i];
      tripBars[i]->gameObject().setActive(onTrip);
      if (!onTrip) {
        continue;
      }
      const float length = handler->transportRegenTimes[i];
      const float done =
          length > 0 ? std::clamp(1.0f - handler->transportRegenTimers[i] / length, 0.0f, 1.0f) : 1.0f;
      tripBars[i]->setValue(done);
      engine::GameObject* vehicle = handler->Vehicles[i];
      const auto* animator = vehicle != nullptr ? vehicle->getComponent<engine::Animator>() : nullptr;
      auto* place = vehicle != nullptr ? vehicle->getComponent<engine::RectTransform>() : nullptr;
      if (place != nullptr && (animator == nullptr || !animator->isPlaying())) {
        place->anchoredPosition = Vec2{kVehicleHome + kTripLane * done, kTripY};
        vehicle->setLocalScale(Vec3{kTripScale, kTripScale, 1});
      }
    }
  }
  const char* typeName() const override { return "TripView"; }

  const EconomyController* handler = nullptr;
  PerLevel<engine::Slider*> tripBars{};
};

engine::AnimationClip rideClip(const char* name, Vec3 from, Vec3 to, float fromScale, float toScale) {
  engine::AnimationClip clip;
  clip.name = name;
  engine::AnimationTrack path;
  path.property = engine::AnimatedProperty::LocalPosition;
  path.keys = {{0.0f, from}, {0.6f, to}};
  clip.tracks.push_back(std::move(path));
  engine::AnimationTrack size;
  size.property = engine::AnimatedProperty::LocalScale;
  size.keys = {{0.0f, Vec3{fromScale, fromScale, 1}}, {0.6f, Vec3{toScale, toScale, 1}}};
  clip.tracks.push_back(std::move(size));
  return clip;
}

// A resource chip: icon and amount label.
engine::Text* resourceChip(engine::Scene& scene, engine::GameObject* parent, const std::string& name,
                           const char* icon, float x, engine::Color accent) {
  // The caller's name goes to the amount label itself; the card and the icon get it with a suffix,
  // as in "CoinTextChip" and "CoinTextIcon".
  engine::GameObject* chip = shape(scene, name + "Chip", parent, AnchorPreset::TopLeft, Vec2{x, -30},
                                   Vec2{330, 100}, engine::ShapeKind::Label, palette::kCard, 50);
  chip->getComponent<engine::Renderer>()->shape.secondary = accent;
  engine::GameObject* symbol = shape(scene, name + "Icon", chip, AnchorPreset::MiddleLeft, Vec2{16, 0},
                                     Vec2{76, 76}, engine::ShapeKind::Icon, accent);
  symbol->getComponent<engine::Renderer>()->shape.icon = icon;
  return &textObject(scene, name, chip, AnchorPreset::MiddleRight, Vec2{-24, 0}, Vec2{210, 90}, "0", 50,
                     palette::kInk, true, engine::TextAlign::Right);
}

// Fills the top of the screen and hands the handler the labels and bar it updates later. The
// buttons name their operations as text, resolved through the handler's registration list, so
// renaming an operation means changing its name here too.
void buildHeader(engine::Scene& scene, EconomyController& handler, engine::GameObject* gamePanel,
                 bool withAdsAndSettings) {
  const Bindings& ops = handler.operations();
  engine::GameObject* header =
      shape(scene, "Header", gamePanel, AnchorPreset::StretchTop, Vec2{0, 0}, Vec2{0, kHeaderHeight - 20},
            engine::ShapeKind::Card, palette::kBackground, 0);
  // With the pivot on the top edge, the card's 680 units extend downwards, ending 20 short of
  // where the list begins at 700.
  header->getComponent<engine::RectTransform>()->pivot = Vec2{0.5f, 1.0f};

  // The chips start 345 apart and are 330 wide, which leaves 15 between them; the last one ends at
  // 720 + 330 = 1050.
  handler.CoinText = resourceChip(scene, header, "CoinText", "coin", 30, palette::kLemon);
  handler.GemText = resourceChip(scene, header, "GemText", "gem", 375, palette::kSky);
  handler.CandyText = resourceChip(scene, header, "CandyText", "candy", 720, palette::kPink);
  handler.IncomeText = &textObject(scene, "IncomeText", header, AnchorPreset::TopCenter, Vec2{0, -150},
                                   Vec2{900, 60}, "0 / min", 42, palette::kInk, true);

  engine::GameObject* energyIcon = shape(scene, "EnergyIcon", header, AnchorPreset::TopLeft, Vec2{40, -232},
                                         Vec2{70, 70}, engine::ShapeKind::Icon, palette::kLemon);
  energyIcon->getComponent<engine::Renderer>()->shape.icon = "energy";
  engine::GameObject* bar = shape(scene, "EnergyBar", header, AnchorPreset::TopLeft, Vec2{130, -240},
                                  Vec2{700, 54}, engine::ShapeKind::Bar, palette::kWhite, 27);
  // The countdown label and the PLAY button are both tied to this slider further down, so the bar
  // has to be created before either of them.
  engine::Slider& slider = bar->addComponent<engine::Slider>(0.0f, 1.0f, 1.0f);
  slider.fillColor = palette::kMint;
  slider.backgroundColor = engine::Color(0.93f, 0.8f, 0.88f);
  // The bar holds energy / maxEnergy; it reads as the whole units of energy, and the countdown
  // beside it says when the next one comes.
  slider.units = static_cast<int>(std::lround(handler.tuning().maxEnergy));
  handler.EnergyBar = &slider;
  handler.EnergyTimerText = &textObject(scene, "EnergyTimerText", header, AnchorPreset::TopRight,
                                        Vec2{-40, -237}, Vec2{180, 60}, "", 42, palette::kInk, true);
  slider.setCountdown(*handler.EnergyTimerText);

  // Without ads and settings this function leaves VideoAdButton and FreeGemAdTimerText unassigned
  // in the handler.
  if (withAdsAndSettings) {
    engine::Button& video =
        button(scene, "VideoAdButton", header, AnchorPreset::TopLeft, Vec2{30, -340}, Vec2{250, 120}, "",
               palette::kGrape, "toVideo", nlohmann::json::array(), ops);
    handler.VideoAdButton = &video.gameObject();
    // The button is created with an empty caption and this child label takes its place, so the
    // same spot can show either the offer or the remaining time.
    handler.FreeGemAdTimerText =
        &textObject(scene, "FreeGemAdTimerText", handler.VideoAdButton, AnchorPreset::Center, Vec2{0, 0},
                    Vec2{240, 100}, "Free Gem", 38, palette::kWhite, true);
  }
  // The tutorial writes no overall page, so its button opens on level 1's page.
  const int statsPage = withAdsAndSettings ? 0 : 1;
  button(scene, "StatsButton", header, AnchorPreset::TopLeft, Vec2{295, -340}, Vec2{250, 120}, "Stats",
         palette::kSky, "toStats", {statsPage}, ops);
  // The button row has slots 265 apart, at 30, 295, 560 and 825. Settings is 225 wide instead of
  // 250 so that it ends at 1050, in line with the last resource chip. Stats keeps the second slot
  // even when the others are left out.
  if (withAdsAndSettings) {
    button(scene, "StoreButton", header, AnchorPreset::TopLeft, Vec2{560, -340}, Vec2{250, 120}, "Store",
           palette::kMint, "toStore", nlohmann::json::array(), ops);
    button(scene, "SettingsButton", header, AnchorPreset::TopLeft, Vec2{825, -340}, Vec2{225, 120},
           "Settings", palette::kGrape, "toSettings", nlohmann::json::array(), ops, 38);
  }
  // A candy game spends a unit of energy: with none left PLAY reads as wanting (a press still
  // answers with the game's alert).
  button(scene, "PlayButton", header, AnchorPreset::TopCenter, Vec2{0, -500}, Vec2{640, 150}, "PLAY",
         palette::kPink, "play", nlohmann::json::array(), ops, 70)
      .setNeeds(slider);
}

void buildLevelRow(engine::Scene& scene, EconomyController& handler, engine::GameObject* list, int i,
                   UnlockOffer& offer, TripView& trips) {
  const Bindings& ops = handler.operations();
  const bool locked = i >= 1;

  engine::GameObject* row = shape(scene, indexed("LevelPanels", i), list, AnchorPreset::TopCenter,
                                  Vec2{0, -kRowPitch * static_cast<float>(i) - kRowHeight / 2},
                                  Vec2{1020, kRowHeight}, engine::ShapeKind::Card, palette::kRow, 36);
  engine::Button& rowButton = row->addComponent<engine::Button>();
  ops.bind(rowButton, "toStats", {i + 1});
  rowButton.setInteractable(!locked);
  handler.LevelPanels[i] = row;

  textObject(scene, indexed("LevelTitle", i), row, AnchorPreset::TopLeft, Vec2{40, -20}, Vec2{260, 50},
             "Level " + std::to_string(i + 1), 36, palette::kInk, true);

  engine::GameObject* tripBar =
      shape(scene, indexed("TripBars", i), row, AnchorPreset::MiddleLeft, Vec2{kVehicleHome, -62},
            Vec2{kTripBarWidth, 24}, engine::ShapeKind::Bar, palette::kWhite, 12);
  engine::Slider& trip = tripBar->addComponent<engine::Slider>(0.0f, 1.0f, 0.0f);
  trip.fillColor = palette::kMint;
  trip.backgroundColor = engine::Color(0.93f, 0.84f, 0.76f);
  tripBar->setActive(false);
  trips.tripBars[i] = &trip;

  engine::GameObject* vehicle =
      shape(scene, indexed("Vehicles", i), row, AnchorPreset::MiddleLeft, Vec2{kVehicleHome, kVehicleY},
            Vec2{220, 120}, engine::ShapeKind::Vehicle,
            engine::Color::fromHSV(static_cast<float>(i) / static_cast<float>(kLevelCount), 0.55f, 1.0f));
  vehicle->getComponent<engine::Renderer>()->shape.variant = i;
  engine::Button& sell = vehicle->addComponent<engine::Button>();
  ops.bind(sell, "transport", {i});
  sell.setInteractable(!locked);
  auto& animator = vehicle->addComponent<engine::Animator>();
  const Vec3 home{kVehicleHome, kVehicleY, 0};
  animator.addClip(rideClip("Ride", home, Vec3{kVehicleHome, kTripY, 0}, 1.0f, kTripScale));
  animator.addClip(rideClip("RideBack", Vec3{kVehicleHome + kTripLane, kTripY, 0}, home, kTripScale, 1.0f));
  handler.Vehicles[i] = vehicle;

  engine::GameObject* limit = scene.createObject(indexed("LimitTexts", i), row);
  rect(limit, AnchorPreset::Center, Vec2{-10, 0}, Vec2{300, 70});
  label(limit, "0", 46, palette::kInk, true);
  limit->setActive(!locked);
  handler.LimitTexts[i] = limit;

  engine::GameObject* upgrades = scene.createObject(indexed("UpgradePanels", i), row);
  rect(upgrades, AnchorPreset::MiddleRight, Vec2{-150, 40}, Vec2{260, 80});
  button(scene, indexed("UpgradeButton", i), upgrades, AnchorPreset::StretchAll, Vec2{0, 0}, Vec2{0, 0},
         "Upgrade", palette::kPink, "upgrade", {i}, ops, 38);
  upgrades->setActive(!locked);
  handler.UpgradePanels[i] = upgrades;

  engine::GameObject* boosts = scene.createObject(indexed("BoostPanels", i), row);
  rect(boosts, AnchorPreset::MiddleRight, Vec2{-150, -48}, Vec2{260, 80});
  button(scene, indexed("BoostButton", i), boosts, AnchorPreset::StretchAll, Vec2{0, 0}, Vec2{0, 0}, "Boost",
         palette::kGrape, "boost", {i}, ops, 38);
  boosts->setActive(!locked);
  handler.BoostPanels[i] = boosts;

  // The lock cover; its first child's first child is the unlock price (written at start-up). The
  // cover is see-through: the row's own title and vehicle show dimmed beneath the padlock.
  engine::GameObject* cover = shape(scene, indexed("LockPanels", i), row, AnchorPreset::StretchAll,
                                    Vec2{0, 0}, Vec2{0, 0}, engine::ShapeKind::Cover, palette::kCover, 36);
  engine::Button& unlock =
      button(scene, indexed("UnlockButton", i), cover, AnchorPreset::MiddleRight, Vec2{-190, 0},
             Vec2{330, 110}, "", palette::kLemon, "unlockLevel", {i}, ops);
  unlock.setInteractable(false);
  textObject(scene, indexed("UnlockPriceText", i), &unlock.gameObject(), AnchorPreset::Center, Vec2{0, 0},
             Vec2{320, 100}, "", 46, palette::kInk, true);
  engine::GameObject* padlock = shape(scene, indexed("LockIcon", i), cover, AnchorPreset::MiddleLeft,
                                      Vec2{150, 0}, Vec2{100, 100}, engine::ShapeKind::Icon, palette::kWhite);
  padlock->getComponent<engine::Renderer>()->shape.icon = "lock";
  cover->setActive(locked);
  handler.LockPanels[i] = cover;
  offer.unlockButtons[i] = &unlock;
}

}  // namespace

void buildEconomyScreen(engine::Scene& scene, EconomyController& handler, bool withAdsAndSettings) {
  engine::GameObject* gamePanel = layer(scene, "GamePanel", nullptr);
  gamePanel->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Panel),
                                            palette::kBackground);
  handler.GamePanel = gamePanel;

  // The rows scroll under the header, so the list comes first in drawing order.
  engine::GameObject* list = scene.createObject("LevelList", gamePanel);
  auto& listRect =
      rect(list, AnchorPreset::TopCenter, Vec2{0, -kHeaderHeight}, Vec2{1080, kRowPitch * kLevelCount});
  listRect.pivot = Vec2{0.5f, 1.0f};
  listRect.scrollVertical = true;
  list->addComponent<GamePanelScroll>();
  auto& offer = list->addComponent<UnlockOffer>();
  offer.handler = &handler;
  auto& trips = list->addComponent<TripView>();
  trips.handler = &handler;
  for (int i = 0; i < kLevelCount; ++i) {
    buildLevelRow(scene, handler, list, i, offer, trips);
  }

  buildHeader(scene, handler, gamePanel, withAdsAndSettings);
}

}  // namespace game
