// From pointer to engine: taps press buttons, drags scroll, fingers count as the primary button.

#include "frontend/pointer_router.h"

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace frontend {
namespace {

using engine::AnchorPreset;
using engine::Vec2;

// A 540 x 960 screen: one canvas unit is half a pixel. Screen pixels have y up.
class PointerTest : public ::testing::Test {
 protected:
  PointerTest() {
    engine.setScreenSize(540, 960);
    engine.scenes().registerScene("Ui", [this](engine::Scene& s) {
      engine::GameObject* bg = s.createObject("Background");
      bg->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
      bg->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
      bg->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Panel));
      // The list: content taller than the screen, scrolled by dragging. Its button sits at its middle.
      list = s.createObject("List", bg);
      listRect =
          &list->addComponent<engine::RectTransform>(AnchorPreset::Center, Vec2{0, 0}, Vec2{1080, 3000});
      listRect->scrollVertical = true;
      rowButton = makeButton(s, "RowButton", list, {0, 0}, rowPresses);
      // A free button above the list on the left, with a label on top of it.
      topButton = makeButton(s, "TopButton", bg, {-300, 800}, topPresses);
      engine::GameObject* label = s.createObject("TopLabel", topButton);
      label->addComponent<engine::RectTransform>(AnchorPreset::Center, Vec2{0, 0}, Vec2{300, 150});
      label->addComponent<engine::Text>("Top");
      // A modal card, hidden until a test opens it, over the right half of the screen.
      modal = s.createObject("Modal", bg);
      modal->addComponent<engine::RectTransform>(AnchorPreset::Center, Vec2{270, 0}, Vec2{540, 1920});
      modal->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Card));
      modal->setActive(false);
    });
    engine.loadSceneNow("Ui");
  }

  engine::GameObject* makeButton(engine::Scene& s, const char* name, engine::GameObject* parent, Vec2 at,
                                 int& counter) {
    engine::GameObject* o = s.createObject(name, parent);
    o->addComponent<engine::RectTransform>(AnchorPreset::Center, at, Vec2{400, 200});
    o->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
    o->addComponent<engine::Button>().bind("count", nlohmann::json::array(), [&counter] { ++counter; });
    return o;
  }

  // Screen pixel of a canvas point (canvas 1080 x 1920, both with y up).
  static Vec2 px(float canvasX, float canvasY) { return {canvasX * 0.5f, canvasY * 0.5f}; }
  static Vec2 topButtonAt() { return px(240, 1760); }
  static Vec2 rowButtonAt() { return px(540, 960); }

  engine::Engine engine;
  PointerRouter router{engine};
  engine::GameObject* list = nullptr;
  engine::RectTransform* listRect = nullptr;
  engine::GameObject* rowButton = nullptr;
  engine::GameObject* topButton = nullptr;
  engine::GameObject* modal = nullptr;
  int rowPresses = 0;
  int topPresses = 0;
};

TEST_F(PointerTest, ATapPressesTheButtonUnderItOnlyWhenDownAndUpMeetOnIt) {
  struct Case {
    const char* what{};
    Vec2 down, up;
    int top{}, row{};
  };
  const Case cases[] = {
      {"tap on the label over the top button", topButtonAt(), topButtonAt() + Vec2{10, 5}, 1, 0},
      {"tap on the row button inside the list", rowButtonAt(), rowButtonAt(), 0, 1},
      {"slid off the button before letting go", topButtonAt(), px(900, 1760), 0, 0},
      {"down beside, up on the button", px(900, 1760), topButtonAt(), 0, 0},
  };
  int clicks = 0;  // the front end's click sound follows every press a tap makes
  router.onPress([&clicks] { ++clicks; });
  for (const Case& c : cases) {
    topPresses = rowPresses = clicks = 0;
    router.mouseDown(c.down);
    router.mouseUp(c.up);
    EXPECT_EQ(topPresses, c.top) << c.what;
    EXPECT_EQ(rowPresses, c.row) << c.what;
    EXPECT_EQ(clicks, c.top + c.row) << c.what;
  }
}

TEST_F(PointerTest, UnusableButtonsAndButtonsUnderAModalCardIgnoreTaps) {
  rowButton->getComponent<engine::Button>()->setInteractable(false);
  router.mouseDown(rowButtonAt());
  router.mouseUp(rowButtonAt());
  EXPECT_EQ(rowPresses, 0);

  rowButton->getComponent<engine::Button>()->setInteractable(true);
  modal->setActive(true);  // covers the right half, where the row button's right end is
  router.mouseDown(px(700, 960));
  router.mouseUp(px(700, 960));
  EXPECT_EQ(rowPresses, 0);
  router.mouseDown(px(400, 960));  // the uncovered left end still works
  router.mouseUp(px(400, 960));
  EXPECT_EQ(rowPresses, 1);
}

TEST_F(PointerTest, HoldingShowsThePressedButtonAndReportsThePrimaryButton) {
  router.mouseDown(topButtonAt());
  EXPECT_EQ(router.pressedObject(), topButton->id());
  engine.frame(1.0f / 60);
  EXPECT_TRUE(engine.input().mouseButton(0));
  EXPECT_EQ(engine.input().mousePosition().x, topButtonAt().x);
  router.mouseUp(topButtonAt());
  engine.frame(1.0f / 60);
  EXPECT_FALSE(engine.input().mouseButton(0));
  EXPECT_EQ(router.pressedObject(), 0u);
}

TEST_F(PointerTest, DraggingScrollContentMovesItByTheCanvasDistanceAndNeverTaps) {
  const float before = listRect->anchoredPosition.y;
  router.mouseDown(rowButtonAt());
  router.mouseMove(rowButtonAt() + Vec2{0, 5});  // under the threshold: still a press
  EXPECT_EQ(listRect->anchoredPosition.y, before);
  EXPECT_EQ(router.pressedObject(), rowButton->id());
  router.mouseMove(rowButtonAt() + Vec2{0, 100});  // 100 px up = 200 canvas units
  EXPECT_TRUE(router.dragging());
  EXPECT_FLOAT_EQ(listRect->anchoredPosition.y, before + 200);
  EXPECT_EQ(router.pressedObject(), 0u);
  router.mouseMove(rowButtonAt() + Vec2{0, 40});
  EXPECT_FLOAT_EQ(listRect->anchoredPosition.y, before + 80);
  router.mouseUp(rowButtonAt() + Vec2{0, 40});
  EXPECT_EQ(rowPresses, 0);
  // Moving without holding scrolls nothing.
  router.mouseMove(rowButtonAt() + Vec2{0, 300});
  EXPECT_FLOAT_EQ(listRect->anchoredPosition.y, before + 80);
}

TEST_F(PointerTest, AFingerIsATouchAndThePrimaryButton) {
  router.fingerDown(7, topButtonAt());
  engine.frame(1.0f / 60);
  ASSERT_EQ(engine.input().touchCount(), 1u);
  EXPECT_EQ(engine.input().touch(0).phase, engine::TouchPhase::Began);
  EXPECT_TRUE(engine.input().mouseButton(0));
  router.fingerDown(8, px(900, 200));  // a second finger neither steers nor taps
  router.fingerUp(8, px(900, 200));
  router.fingerMove(7, topButtonAt() + Vec2{3, 3});
  router.fingerUp(7, topButtonAt() + Vec2{3, 3});
  engine.frame(1.0f / 60);
  EXPECT_FALSE(engine.input().mouseButton(0));
  EXPECT_EQ(topPresses, 1);
}

TEST_F(PointerTest, CancelLetsGoWithoutATap) {
  router.mouseDown(topButtonAt());
  router.cancel();
  router.mouseUp(topButtonAt());
  engine.frame(1.0f / 60);
  EXPECT_EQ(topPresses, 0);
  EXPECT_FALSE(engine.input().mouseButton(0));
}

TEST_F(PointerTest, ASceneSwitchUnderTheFingerDropsThePress) {
  engine.scenes().registerScene("Other", [](engine::Scene&) {});
  router.mouseDown(topButtonAt());
  engine.loadSceneNow("Other");
  EXPECT_EQ(router.pressedObject(), 0u);
  router.mouseUp(topButtonAt());  // must not touch the freed button
  EXPECT_EQ(topPresses, 0);
}

}  // namespace
}  // namespace frontend

namespace frontend {
namespace {

// The chest screen: no UI over the chest, and a button saying to tap it.
TEST(PointerWorld, ATapOnTheObjectAButtonSaysToTapPressesThatButton) {
  engine::Engine engine;
  engine.setScreenSize(540, 960);
  int opened = 0;
  engine.scenes().registerScene("Chest", [&](engine::Scene& s) {
    // As the game builds it: the named object has no look of its own, its parts do.
    engine::GameObject* chest = s.createObject("Chest");
    chest->setPosition({0, 0, 0});
    engine::GameObject* body = s.createObject("ChestBody", chest);
    body->addComponent<engine::Renderer>(engine::Shape::box(engine::ShapeKind::ChestBody, {2, 2, 2}));
    engine::GameObject* open = s.createObject("OpenChestButton");
    open->addComponent<engine::RectTransform>(AnchorPreset::BottomCenter, Vec2{0, 200}, Vec2{600, 150});
    open->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
    open->addComponent<engine::Text>("Tap the Chest");
    open->addComponent<engine::Button>().bind("openChest", nlohmann::json::array(), [&opened] { ++opened; });
  });
  engine.loadSceneNow("Chest");
  engine::Camera& camera = engine.scene().camera();
  camera.position = {0, 0, -8};
  PointerRouter router(engine);
  const engine::Vec3 on = camera.worldToScreen({0, 0, 0});
  router.mouseDown({on.x, on.y});
  EXPECT_NE(router.pressedObject(), 0u);  // the button shows held
  router.mouseUp({on.x, on.y});
  EXPECT_EQ(opened, 1);
  const engine::Vec3 beside = camera.worldToScreen({2.5f, 2.5f, 0});
  router.mouseDown({beside.x, beside.y});
  router.mouseUp({beside.x, beside.y});
  EXPECT_EQ(opened, 1);
  engine.scene().find("OpenChestButton")->getComponent<engine::Text>()->text = "Close";
  router.mouseDown({on.x, on.y});
  router.mouseUp({on.x, on.y});
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace frontend
