// Drawing the engine's scene model with the software renderer: every shape kind shows up, the
// four button looks differ, hidden objects stay hidden, the animator's moves are drawn, and the
// frame round-trips through a PNG.

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "frame_probe.h"
#include "frontend/house_ad_overlay.h"
#include "frontend/scene_painter.h"
#include "frontend/software_frame.h"
#include "frontend/text_cache.h"

namespace frontend {
namespace {

using engine::AnchorPreset;
using engine::Color;
using engine::ShapeKind;
using engine::Vec2;
using engine::Vec3;
using testing::frameHash;
using testing::inkShare;
using testing::makeFrame;
using testing::shareUnlike;

// Half the 1080 x 1920 canvas each way, so canvas lengths halve in pixels. The canvas has y up
// from its centre while frame rows count down from the top: canvas y +600 lands on row 480 - 300 =
// 180.
constexpr int kW = 540, kH = 960;

// Each test gets a fresh engine and frame, so no scene and no painter cache carries over from
// another test. The usual course is build, change the live objects, draw, then read pixels; a
// change shows only after another draw.
class RenderTest : public ::testing::Test {
 protected:
  // Builds a scene with a flat full-screen backdrop and whatever `fill` adds, and makes it current.
  engine::Scene& build(const std::function<void(engine::Scene&, engine::GameObject* backdrop)>& fill) {
    // `fill` is copied into the builder, because the registered function outlives this call's
    // argument. Tests that call build twice register the same name again and count on the newer
    // builder being the one that runs.
    engine.scenes().registerScene("Probe", [fill](engine::Scene& scene) {
      engine::GameObject* backdrop = scene.createObject("Backdrop");
      backdrop->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
      backdrop->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
      // No look of its own: the camera's flat background shows, which keeps pixel checks exact.
      fill(scene, backdrop);
    });
    return *engine.loadSceneNow("Probe");
  }

  // `at` is the offset from the parent's centre and `size` the full extent, both in canvas units
  // with y up. The element has no renderer, so it stays invisible until the caller adds a look or
  // a text.
  static engine::GameObject* ui(engine::Scene& scene, const char* name, engine::GameObject* parent, Vec2 at,
                                Vec2 size) {
    engine::GameObject* o = scene.createObject(name, parent);
    o->addComponent<engine::RectTransform>(AnchorPreset::Center, at, size);
    return o;
  }

  engine::Engine engine;
  // The owner must be declared before the reference below it: members are initialised in
  // declaration order, and the reference is bound by dereferencing this pointer.
  std::unique_ptr<SoftwareFrame> frameOwner = makeFrame(kW, kH);
  SoftwareFrame& frame = *frameOwner;
};

// A 400 x 200 element in the middle of the canvas covers pixels x 170..370, y 430..530.
struct UiCase {
  // Also used as the test's name suffix, so it must be unique within the list and hold only
  // letters and digits.
  const char* name;
  ShapeKind kind;
  // Only the Icon cases set this; the other kinds pass an empty string.
  const char* icon;
};

// The parameter comes through WithParamInterface because RenderTest is already a gtest Test;
// TestWithParam would bring in a second Test base.
class UiKindTest : public RenderTest, public ::testing::WithParamInterface<UiCase> {};

TEST_P(UiKindTest, EachUiKindMarksItsRectangle) {
  const UiCase c = GetParam();
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    engine::GameObject* o = ui(s, "Element", backdrop, {0, 0}, {400, 200});
    engine::Shape shape = engine::Shape::rounded(c.kind, 30);
    shape.icon = c.icon;
    o->addComponent<engine::Renderer>(shape, Color(1.0f, 0.4f, 0.6f));
    // A bar gets a slider as well, so it is drawn with a value to show. The other kinds are drawn
    // from shape and colour alone.
    if (c.kind == ShapeKind::Bar) {
      o->addComponent<engine::Slider>(0.0f, 10.0f, 6.0f);
    }
  });
  frame.draw(scene, {});
  // The reference colour is read from the drawn frame, at a point well away from the element, so
  // the test does not depend on what background colour the camera has.
  const std::uint32_t bg = frame.pixel(20, 20);
  // The probe is exactly the element's rectangle, 200 x 100 pixels, so 0.03 asks for more than 600
  // changed pixels. The bar is low because one threshold serves both full cards and sparse marks
  // such as a tick.
  EXPECT_GT(shareUnlike(frame, 170, 430, 200, 100, bg), 0.03) << c.name;
  // Nothing spills far outside the rectangle (shadows and tails stay close).
  EXPECT_LT(shareUnlike(frame, 0, 700, kW, 100, bg), 0.01) << c.name;
}

// The "whatever" icon checks that a name outside the known ones still leaves a visible mark
// instead of an empty rectangle.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UiKindTest,
    ::testing::Values(
        UiCase{"Card", ShapeKind::Card, ""}, UiCase{"ButtonFace", ShapeKind::ButtonFace, ""},
        UiCase{"Label", ShapeKind::Label, ""}, UiCase{"Bar", ShapeKind::Bar, ""},
        UiCase{"IconCoin", ShapeKind::Icon, "coin"}, UiCase{"IconGem", ShapeKind::Icon, "gem"},
        UiCase{"IconCandy", ShapeKind::Icon, "candy"}, UiCase{"IconEnergy", ShapeKind::Icon, "energy"},
        UiCase{"IconLock", ShapeKind::Icon, "lock"}, UiCase{"IconStar", ShapeKind::Icon, "star"},
        UiCase{"IconUnknown", ShapeKind::Icon, "whatever"}, UiCase{"Cover", ShapeKind::Cover, ""},
        UiCase{"Callout", ShapeKind::Callout, ""}, UiCase{"Spinner", ShapeKind::Spinner, ""},
        UiCase{"Tick", ShapeKind::Tick, ""}, UiCase{"Vehicle", ShapeKind::Vehicle, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct WorldCase {
  const char* name;
  ShapeKind kind;
};

class WorldKindTest : public RenderTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(WorldKindTest, EachWorldKindIsDrawnThroughTheCamera) {
  const WorldCase c = GetParam();
  // Both projections run against the same object. The scene is built again each round, so the
  // camera and backdrop changes below have to be repeated inside the loop.
  for (bool orthographic : {true, false}) {
    engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject*) {
      engine::GameObject* o = s.createObject("Thing");
      o->addComponent<engine::Renderer>(engine::Shape::box(c.kind, {1.5f, 1.0f, 1.0f}),
                                        Color(0.9f, 0.2f, 0.3f));
      // Shape::box is given only a kind and a size, so the radius is set afterwards. This way one
      // builder serves kinds that read either measure.
      o->getComponent<engine::Renderer>()->shape.radius = 0.7f;
      // Off the view's centre on purpose: with a mirrored axis the object would be drawn away from
      // the pixel probed below, and the test would fail.
      o->setPosition({2, 1, 0});
      o->setEulerAngles({20, 30, 10});
    });
    // Only the world: remove the backdrop's look so the camera's background shows.
    scene.find("Backdrop")->setActive(false);
    scene.camera().position = {0, 0, -10};
    scene.camera().orthographic = orthographic;
    frame.draw(scene, {});
    const Vec3 at = scene.camera().worldToScreen({2, 1, 0});
    // worldToScreen counts y up from the bottom while frame rows count down from the top, hence
    // the flip: a screen y of 600 is row 360.
    const int x = static_cast<int>(at.x), y = kH - static_cast<int>(at.y);
    const std::uint32_t bg = frame.pixel(5, 5);
    EXPECT_NE(frame.pixel(x, y), bg) << c.name << (orthographic ? " orthographic" : " perspective");
    // The far corner must still be background, which catches a shape projected so large that it
    // runs off that side of the frame.
    EXPECT_EQ(frame.pixel(kW - 5, kH - 5), bg) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WorldKindTest,
    ::testing::Values(WorldCase{"Sphere", ShapeKind::Sphere}, WorldCase{"Pumpkin", ShapeKind::Pumpkin},
                      WorldCase{"Box", ShapeKind::Box}, WorldCase{"ChestCube", ShapeKind::ChestCube},
                      WorldCase{"CandyPiece", ShapeKind::CandyPiece}, WorldCase{"Ground", ShapeKind::Ground},
                      WorldCase{"ChestBody", ShapeKind::ChestBody},
                      WorldCase{"ChestLid", ShapeKind::ChestLid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, TheFourButtonLooksDiffer) {
  // Filled by the builder, which runs before build returns, so the pointers can be used right
  // after it. They point into the live scene and are valid only while that scene is loaded.
  engine::Button* buttons[4] = {};
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    for (int i = 0; i < 4; ++i) {
      engine::GameObject* o =
          ui(s, "Button", backdrop, {0, 600.0f - 400.0f * static_cast<float>(i)}, {600, 200});
      o->addComponent<engine::Renderer>(engine::Shape::rounded(ShapeKind::ButtonFace, 40),
                                        Color(0.3f, 0.8f, 0.5f));
      buttons[i] = &o->addComponent<engine::Button>();
      buttons[i]->bind("noop", nlohmann::json::array(), [] {});
    }
  });
  // One button for each look: 0 is left alone, 1 is held through the view's pressedObject, 2 is
  // disabled and 3 is not interactable. Being pressed is no state of the button itself; it is
  // handed to the draw.
  buttons[2]->setEnabled(false);
  buttons[3]->setInteractable(false);
  SceneView view;
  view.pressedObject = buttons[1]->gameObject().id();
  frame.draw(scene, {view, std::nullopt});
  // Sample a band across each face (the canvas centre is y 960; faces are 400 units apart).
  std::set<std::uint64_t> looks;
  for (int i = 0; i < 4; ++i) {
    // The face centres lie at canvas y 600, 200, -200 and -600, which are rows 180, 380, 580 and
    // 780. Starting 40 rows above a centre, the 80-row band stays within the 100-row face: rows
    // 140 to 219 of 130 to 230 for the first.
    const int top = kH / 2 - 300 + 200 * i - 40;
    std::uint64_t h = 0;
    for (int x = 200; x < 480; x += 7) {
      for (int y = top; y < top + 80; y += 5) {
        // An order-dependent hash: each sample is mixed in at its place, so the same colours in
        // another arrangement give another value. Overflow of the unsigned type simply wraps.
        h = h * 31 + frame.pixel(x, y);
      }
    }
    looks.insert(h);
  }
  // Equal hashes would collapse in the set, so a size of four means that no two buttons look
  // alike.
  EXPECT_EQ(looks.size(), 4u);
}

TEST(ButtonLook, LockedWinsOverDisabledAndPressedNeedsAPressableButton) {
  struct Case {
    bool enabled, interactable, down;
    ButtonLook look;
  };
  // The rows fix the precedence. Not interactable gives Locked whatever else is set; otherwise not
  // enabled gives Disabled, even with the pointer down; only a button passing both tests lets
  // `down` choose between Pressed and Pressable.
  const Case cases[] = {{true, true, false, ButtonLook::Pressable},
                        {true, true, true, ButtonLook::Pressed},
                        {false, true, true, ButtonLook::Disabled},
                        {true, false, true, ButtonLook::Locked},
                        {false, false, false, ButtonLook::Locked}};
  for (const Case& c : cases) {
    // This button belongs to no game object or scene, so buttonLook and both setters have to work
    // from the component's own state.
    engine::Button b;
    b.setEnabled(c.enabled);
    b.setInteractable(c.interactable);
    EXPECT_EQ(buttonLook(b, c.down), c.look) << c.enabled << c.interactable << c.down;
  }
}

TEST_F(RenderTest, TextIsDrawnInItsRectangleAndLongWordsShrinkToFit) {
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    engine::GameObject* plate = ui(s, "Plate", backdrop, {0, 0}, {400, 200});
    plate->addComponent<engine::Renderer>(engine::Shape::of(ShapeKind::Label), Color(1, 1, 0.9f));
    plate->addComponent<engine::Text>("Supercalifragilistic", 90.0f).bold = true;
  });
  frame.draw(scene, {});
  // The probe is the plate's 200 x 100 pixel rectangle drawn in by 5 pixels a side, so the plate's
  // own edge is not taken for ink.
  EXPECT_GT(inkShare(frame, 175, 435, 190, 90), 0.03);
  // Shrunk rather than spilling: the plate's sides stay clear of ink just outside it.
  EXPECT_LT(inkShare(frame, 120, 470, 40, 20), 0.01);
}

// Text keeps to its box: a little too long for one line, it shrinks; much too long, it wraps
// between words; a long run of spaces breaks the line; what no size can fit says so.
TEST_F(RenderTest, TextShrinksThenWrapsToStayInItsBox) {
  struct Case {
    const char* text;
    float px;
    // In pixels, not canvas units: these cases go straight to the text cache without a scene or
    // its scaling.
    SDL_FRect box;
    bool fits;
    int lines;  // lines drawn, from the height (0: do not check)
  };
  const Case cases[] = {
      {"123.46 M", 25, {0, 0, 105, 45}, true, 1},
      {"Sound effects", 32, {0, 0, 200, 75}, true, 1},
      {"Welcome to Candyworks! Catch candy in a quick game, then sell it to grow your candy business.",
       22,
       {0, 0, 440, 120},
       true,
       3},
      {"Offline Income: 15                 10 X Offline Income?", 25, {0, 0, 410, 68}, true, 2},
      {"Level: 1", 15, {0, 0, 400, 18}, true, 1},
      {"Supercalifragilisticexpialidocious", 40, {0, 0, 30, 10}, false, 0},
  };
  TextCache& text = frame.painter().text();
  for (const Case& c : cases) {
    const TextDrawn d = text.draw(c.text, c.px, true, Color(0, 0, 0), c.box, engine::TextAlign::Center);
    EXPECT_EQ(d.fits, c.fits) << c.text;
    // When nothing fits, only the `fits` flag is promised; the area and size of such a text are
    // not checked.
    if (!c.fits) {
      continue;
    }
    EXPECT_GE(d.area.x, c.box.x - 1) << c.text;
    EXPECT_LE(d.area.x + d.area.w, c.box.x + c.box.w + 1) << c.text;
    // Height is given 5 percent and a pixel of slack, so a 45-pixel box admits up to 48.25. The
    // sides get one pixel each.
    EXPECT_LE(d.area.h, c.box.h * 1.05f + 1) << c.text;
    // Shrinking stops at half the requested size. Text asked for at 25 px may go down to 12.5, and
    // beyond that it must wrap or report that it does not fit.
    EXPECT_GE(d.pixelSize, c.px * 0.5f) << c.text;
    if (c.lines > 0) {
      // The line count is worked back from the height, taking a line as 1.17 times the pixel size.
      // Two lines at 25 px are 58.5 high, which fits the 68-pixel box of the income text, while
      // three would need 87.75.
      const int lines = static_cast<int>(std::lround(d.area.h / (d.pixelSize * 1.17f)));
      EXPECT_EQ(lines, c.lines) << c.text << " at " << d.pixelSize << " px, " << d.area.h << " high";
    }
  }
}

// A hint bubble points at the control its own button names, from the side facing it; with none
// named it points nowhere (its scene-given side is only what it would have had).
TEST_F(RenderTest, AHintBubblePointsAtTheControlItsButtonNames) {
  // Both rounds build the same scene except for the caption of the bubble's button, so a
  // difference in the tail can come only from that caption.
  for (const bool named : {true, false}) {
    engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
      // A decoy straight below the bubble, where a centred tail would point.
      engine::GameObject* decoy = ui(s, "PriceButton", backdrop, {0, -400}, {300, 100});
      decoy->addComponent<engine::Renderer>(engine::Shape::of(ShapeKind::ButtonFace),
                                            Color(0.5f, 0.5f, 0.5f));
      decoy->addComponent<engine::Button>().bind("unlockLevel", nlohmann::json::array({2}), [] {});
      // Covers pixels x 410..510, y 245..295, well clear of the strip probed above the bubble, so
      // whatever is found there is the tail and not the target itself.
      engine::GameObject* target = ui(s, "UpgradeButton", backdrop, {380, 420}, {200, 100});
      target->addComponent<engine::Renderer>(engine::Shape::of(ShapeKind::ButtonFace),
                                             Color(0.9f, 0.3f, 0.5f));
      target->addComponent<engine::Button>().bind("upgrade", nlohmann::json::array({0}), [] {});
      engine::GameObject* bubble = ui(s, "Hint", backdrop, {0, 0}, {600, 300});
      engine::Shape shape = engine::Shape::rounded(ShapeKind::Callout, 40);
      shape.variant = 0;  // tail down
      bubble->addComponent<engine::Renderer>(shape, Color(1, 1, 0.95f));
      engine::GameObject* next = ui(s, "HintButton", bubble, {0, -80}, {240, 80});
      next->addComponent<engine::Renderer>(engine::Shape::of(ShapeKind::ButtonFace), Color(0.9f, 0.3f, 0.5f));
      // "Upgrade" ties in with the target's object name and its bound call; "Next" matches neither
      // of the two controls.
      next->addComponent<engine::Text>(named ? "Upgrade" : "Next", 30.0f);
      next->addComponent<engine::Button>().bind("tutorialCounter", nlohmann::json::array({6}), [] {});
    });
    frame.draw(scene, {});
    const std::uint32_t bg = frame.pixel(5, 5);
    // The bubble covers pixels x 120..420, y 405..555; the target is up and to the right.
    EXPECT_LT(shareUnlike(frame, 255, 565, 30, 20, bg), 0.05) << "a tail below the bubble, named " << named;
    // A 90 x 20 strip just above the bubble's top edge at row 405, towards its right end. A tail
    // must change more than 180 of its 1800 pixels, and without one fewer than 90 may differ.
    const double above = shareUnlike(frame, 330, 380, 90, 20, bg);
    if (named) {
      EXPECT_GT(above, 0.1) << "no tail towards the target";
    } else {
      EXPECT_LT(above, 0.05) << "a tail with nothing to point at";
    }
  }
}

TEST_F(RenderTest, HiddenSubtreesAndDisabledRenderersAreNotDrawn) {
  engine::GameObject* parent = nullptr;
  engine::Renderer* own = nullptr;
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    parent = ui(s, "Overlay", backdrop, {0, 0}, {400, 200});
    own = &parent->addComponent<engine::Renderer>(engine::Shape::of(ShapeKind::Card), Color(1, 0, 0));
    engine::GameObject* child = ui(s, "Child", parent, {0, 0}, {300, 100});
    child->addComponent<engine::Text>("Hidden", 60.0f);
  });
  frame.draw(scene, {});
  // Taken while card and text are both visible, as the reference for the last draw.
  const std::uint64_t shown = frameHash(frame);
  parent->setActive(false);
  frame.draw(scene, {});
  const std::uint32_t bg = frame.pixel(20, 20);
  EXPECT_LT(shareUnlike(frame, 170, 430, 200, 100, bg), 0.01);
  // Active again before the renderer is turned off, to tell the two switches apart: setActive
  // hides the whole subtree, while disabling the renderer removes only that object's own look and
  // leaves its child's text.
  parent->setActive(true);
  own->setEnabled(false);
  frame.draw(scene, {});
  EXPECT_NE(frameHash(frame), shown);  // the text stays, the card goes
  // Without this, a frame gone entirely blank would also pass the hash comparison above.
  EXPECT_GT(inkShare(frame, 170, 430, 200, 100), 0.01);
}

TEST_F(RenderTest, ScaleShrinksAnElementAboutItsPivot) {
  engine::GameObject* card = nullptr;
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    card = ui(s, "Popup", backdrop, {0, 0}, {800, 800});
    card->addComponent<engine::Renderer>(engine::Shape::of(ShapeKind::Label), Color(1, 1, 1));
  });
  // Unscaled, the card covers pixels x 70..470, y 280..680. At a quarter about its centre it
  // covers x 220..320, y 430..530, so the point (120, 330) below lies inside the first and outside
  // the second.
  card->setLocalScale({0.25f, 0.25f, 1});
  frame.draw(scene, {});
  const std::uint32_t bg = frame.pixel(20, 20);
  EXPECT_NE(frame.pixel(kW / 2, kH / 2), bg);              // the middle is still covered
  EXPECT_EQ(frame.pixel(kW / 2 - 150, kH / 2 - 150), bg);  // the unscaled corner area is not
}

TEST_F(RenderTest, TheChestLidFollowsTheAnimator) {
  engine::GameObject* chest = nullptr;
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject*) {
    chest = s.createObject("Chest");
    engine::GameObject* body = s.createObject("Body", chest);
    body->addComponent<engine::Renderer>(engine::Shape::box(ShapeKind::ChestBody, {2, 1.2f, 1.4f}),
                                         Color(0.6f, 0.35f, 0.15f));
    engine::GameObject* lid = s.createObject("Lid", chest);
    lid->setLocalPosition({0, 0.8f, 0});
    lid->addComponent<engine::Renderer>(engine::Shape::box(ShapeKind::ChestLid, {2, 0.4f, 1.4f}),
                                        Color(0.7f, 0.4f, 0.2f));
    engine::AnimationClip open;
    open.name = "OpenChest";
    // The track finds its object by the name "Lid" below the chest, so the two strings must agree.
    // Its keys turn the lid to -100 degrees about x within half a second.
    open.tracks.push_back(
        {"Lid", engine::AnimatedProperty::LocalEulerAngles, {{0, {0, 0, 0}}, {0.5f, {-100, 0, 0}}}});
    chest->addComponent<engine::Animator>().addClip(open);
  });
  scene.find("Backdrop")->setActive(false);
  scene.camera().position = {0, 2.5f, -6};
  scene.camera().rotation = engine::Quat::fromEuler(20, 0, 0);
  frame.draw(scene, {});
  const std::uint64_t closed = frameHash(frame);
  chest->getComponent<engine::Animator>()->play("OpenChest");
  // Drawing does not advance time; engine.frame does. Forty steps of 1/60 s make about 0.67 s,
  // past the last key at 0.5 s, so the lid has finished moving when it is drawn.
  for (int i = 0; i < 40; ++i) {
    engine.frame(1.0f / 60.0f);
  }
  frame.draw(scene, {});
  EXPECT_NE(frameHash(frame), closed);
}

TEST_F(RenderTest, AHouseAdCoversTheSceneWithItsCloseButton) {
  engine::Scene& scene = build([](engine::Scene&, engine::GameObject*) {});
  platform::ads::ShownAd ad;
  ad.kind = platform::ads::AdKind::Rewarded;
  ad.title = "Candy Rush";
  ad.body = "Watch to earn";
  ad.secondsLeft = 2.2f;
  frame.draw(scene, {{}, ad});
  // Worked out from the same frame size as the drawing, so the test finds the buttons without
  // repeating their coordinates.
  const HouseAdLayout layout = houseAdLayout(kW, kH);
  const auto cx = static_cast<int>(layout.close.x + layout.close.w * 0.2f);
  const auto cy = static_cast<int>(layout.close.y + layout.close.h * 0.5f);
  const std::uint32_t close = frame.pixel(cx, cy);
  // Red sits in bits 16 to 23 and blue in the lowest eight. Red must lead by more than 60 levels,
  // which white or grey cannot do because their channels are equal.
  EXPECT_GT((close >> 16) & 0xff, (close & 0xff) + 60) << "the close button is red";
  EXPECT_GT(inkShare(frame, static_cast<int>(layout.action.x), static_cast<int>(layout.action.y),
                     static_cast<int>(layout.action.w), static_cast<int>(layout.action.h)),
            0.02);
  EXPECT_EQ(hitHouseAd(layout, {layout.close.x + 2, layout.close.y + 2}), HouseAdTap::Close);
  EXPECT_EQ(hitHouseAd(layout, {2, 2}), HouseAdTap::Outside);
}

TEST(HouseAdText, ActionPlateSaysWhatATapDoes) {
  platform::ads::ShownAd ad;
  ad.kind = platform::ads::AdKind::Interstitial;
  ad.actionLabel = "Install";
  EXPECT_EQ(houseAdActionText(ad), "Install");
  ad.kind = platform::ads::AdKind::Rewarded;
  // Remaining time is rounded up, so 2.2 reads as 3 s, and it never falls below 1 s while the
  // reward is still unearned. Once earned, that message replaces the countdown. The label
  // "Install" is still set here but is not used for a rewarded ad.
  ad.secondsLeft = 2.2f;
  EXPECT_EQ(houseAdActionText(ad), "Reward in 3 s");
  ad.secondsLeft = 0.0f;
  EXPECT_EQ(houseAdActionText(ad), "Reward in 1 s");
  ad.rewardEarned = true;
  EXPECT_EQ(houseAdActionText(ad), "Reward earned! Tap to close");
}

TEST_F(RenderTest, FramesRoundTripThroughPngAndBadPathsAreReported) {
  engine::Scene& scene = build([](engine::Scene&, engine::GameObject*) {});
  frame.draw(scene, {});
  // The process id keeps test runs going on at the same time from sharing, or deleting, one
  // another's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("candyworks-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "frame.png").string();
  std::string error;
  ASSERT_TRUE(frame.savePng(file, &error)) << error;
  SDL_Surface* back = IMG_Load(file.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, kW);
  EXPECT_EQ(back->h, kH);
  SDL_FreeSurface(back);
  // The subdirectory was never created, so the save has to fail, and the message must name the
  // path that was asked for.
  EXPECT_FALSE(frame.savePng((dir / "missing" / "frame.png").string(), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace frontend

namespace frontend {
namespace {

// Looks copied from the cache must show what painting them straight onto the frame shows
// (the transparency recovered from the two backgrounds is exact to a few levels). Each look
// comes twice, alike but for its width: a picture is never reused at another size.
TEST_F(RenderTest, CachedLooksMatchLooksPaintedDirectly) {
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    const std::array<ShapeKind, 6> kinds = {ShapeKind::Card,  ShapeKind::ButtonFace, ShapeKind::Label,
                                            ShapeKind::Cover, ShapeKind::Callout,    ShapeKind::Vehicle};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const float y = 700.0f - 260.0f * static_cast<float>(i);
      // The wide one comes first, so a cache that ignored width would hand its picture to the
      // narrow one, and the comparison below would show it.
      for (const auto& [x, width] : {std::pair{-200.0f, 560.0f}, std::pair{350.0f, 220.0f}}) {
        engine::GameObject* o = ui(s, "Look", backdrop, {x, y}, {width, 180});
        // The alpha of 0.9 matters: the cached picture has to keep partial transparency and blend
        // over the background as direct painting does.
        o->addComponent<engine::Renderer>(engine::Shape::rounded(kinds[i], 40),
                                          Color(0.5f, 0.8f, 0.4f, 0.9f));
        if (kinds[i] == ShapeKind::ButtonFace) {
          o->addComponent<engine::Button>();
        }
      }
    }
  });
  frame.draw(scene, {});
  std::vector<std::uint32_t> cached;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      cached.push_back(frame.pixel(x, y));
    }
  }
  // The same scene is drawn again with the looks painted straight onto the frame. The first result
  // had to be copied out before, since this draw overwrites it.
  frame.painter().scene().setLookCache(false);
  frame.draw(scene, {});
  int differ = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t a = cached[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)],
                          b = frame.pixel(x, y);
      // Blue, green and red are compared in turn and alpha is left out. A pixel more than 3 levels
      // off in one channel counts once, thanks to the break.
      for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) {
          ++differ;
          break;
        }
      }
    }
  }
  // At most 517 of the 518400 pixels may differ, which leaves room for stray edge pixels but not
  // for a wrong look.
  EXPECT_LT(differ, kW * kH / 1000);
  // Proves that the first draw did go through the cache; otherwise two direct paintings would have
  // been compared.
  EXPECT_GT(frame.painter().scene().looks().size(), 0u);
}

// A start makes its first frame's texts and looks ahead, a little at a time (FramePainter::prefill):
// with a tiny budget it takes a pass a picture, shows nothing meanwhile but the scene's clear and
// the one pixel it draws in, and the frame drawn after it makes nothing more and is the frame
// drawn without it.
TEST_F(RenderTest, PrefilledPassesShowNothingAndLeaveTheFrameOnlyToCopy) {
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    const std::array<ShapeKind, 4> kinds = {ShapeKind::Card, ShapeKind::ButtonFace, ShapeKind::Label,
                                            ShapeKind::Cover};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      engine::GameObject* o =
          ui(s, "Look", backdrop, {0, 600.0f - 400.0f * static_cast<float>(i)}, {420, 160});
      o->addComponent<engine::Renderer>(engine::Shape::rounded(kinds[i], 40), Color(0.5f, 0.8f, 0.4f, 0.9f));
      o->addComponent<engine::Text>(i % 2 == 0 ? "Play" : "Garage", 60.0f);
    }
  });
  const auto pixels = [](SoftwareFrame& f) {
    std::vector<std::uint32_t> all;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        all.push_back(f.pixel(x, y));
      }
    }
    return all;
  };
  frame.draw(scene, {});
  const std::vector<std::uint32_t> drawn = pixels(frame);

  // A second frame with its own painter, so its caches start empty and nothing made for the
  // reference drawing can help it.
  std::unique_ptr<SoftwareFrame> ahead = makeFrame(kW, kH);
  int passes = 0;
  // prefill returns true once nothing is left to make. The cap of 100 ends the loop if it never
  // does, and the second check below then fails.
  while (!ahead->painter().prefill(scene, {}, 1e-6) && passes < 100) {
    ++passes;
  }
  // Four looks and two different words make at least six pictures. `passes` counts only the calls
  // that left work over, so a run that made everything at once would leave it at zero.
  EXPECT_GT(passes, 4) << "one picture a pass";
  EXPECT_LT(passes, 100);
  std::vector<std::uint32_t> after = pixels(*ahead);
  after[0] = after[1];  // the one pixel the passes draw in
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [&](std::uint32_t p) { return p == after[1]; }))
      << "a pass showed what it made";
  // Noted before the real draw: if the look misses and the number of texts stay the same
  // afterwards, that draw only copied what was prepared.
  const std::uint64_t made = ahead->painter().scene().looks().misses();
  const std::size_t texts = ahead->painter().text().size();
  ahead->draw(scene, {});
  EXPECT_EQ(ahead->painter().scene().looks().misses(), made);
  EXPECT_EQ(ahead->painter().text().size(), texts);
  // No tolerance here, unlike the comparison with direct painting: both frames copy from a cache,
  // so they must agree in every pixel.
  EXPECT_TRUE(pixels(*ahead) == drawn);
}

// Scroll content shows only inside its viewport, however far it reaches.
TEST_F(RenderTest, ScrollContentIsClippedToItsViewport) {
  engine::Scene& scene = build([&](engine::Scene& s, engine::GameObject* backdrop) {
    engine::GameObject* viewport = ui(s, "Viewport", backdrop, {0, 0}, {600, 300});
    engine::GameObject* content = ui(s, "Content", viewport, {0, 0}, {600, 1500});
    content->getComponent<engine::RectTransform>()->scrollVertical = true;
    engine::GameObject* rows = ui(s, "Rows", content, {0, 0}, {600, 1500});
    // A radius of 0 gives square corners, so the card can fill its rectangle and the visible part
    // can be held to 95 percent.
    rows->addComponent<engine::Renderer>(engine::Shape::rounded(ShapeKind::Card, 0), Color(0.9f, 0.2f, 0.3f));
  });
  frame.draw(scene, {});
  const std::uint32_t bg = frame.pixel(5, 5);
  // The viewport covers pixels x 120..420, y 405..555; the content would reach y 105..855.
  EXPECT_GT(shareUnlike(frame, 140, 420, 260, 120, bg), 0.95);
  // Rows 150 to 349 here and 600 to 799 below lie outside the viewport but within the content's
  // reach, so only clipping can keep them empty.
  EXPECT_LT(shareUnlike(frame, 140, 150, 260, 200, bg), 0.01);
  EXPECT_LT(shareUnlike(frame, 140, 600, 260, 200, bg), 0.01);
}

}  // namespace
}  // namespace frontend
