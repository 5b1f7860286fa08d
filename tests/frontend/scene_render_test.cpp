// The game's own scenes drawn headless, as the screenshot command draws them: the menu, the
// economy screen with an alert up, a candy game in progress and an open chest. Each picture must
// show its labels (their areas differ from the plate behind them) and its world objects.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/session.h"
#include "engine/button.h"
#include "engine/engine.h"
#include "engine/slider.h"
#include "frame_probe.h"
#include "frontend/scene_painter.h"
#include "frontend/software_frame.h"
#include "game/scene_controller.h"

namespace frontend {
namespace {

using testing::frameHash;
using testing::inkShare;
using testing::makeFrame;

constexpr int kW = 540, kH = 960;

class SceneRenderTest : public ::testing::Test {
 protected:
  SceneRenderTest() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("candyworks-scenes-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    app::SessionOptions options;
    options.dataDir = dir_;
    options.simulatedClock = true;
    options.clockStart = 1'700'000'000;
    std::string error;
    session_ = app::Session::open(options, &error);
    if (session_ == nullptr) {
      throw std::runtime_error("the session did not open: " + error);
    }
    session_->startGame();
    // The menu signs the new player in and writes the default record before any test moves on
    // to the game scene, which reads it (a game scene opened before that stays loading).
    settle();
  }
  ~SceneRenderTest() override {
    session_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Runs frames while the cloud and ad completions land.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      session_->connection().waitIdle(std::chrono::seconds(5));
      session_->ads().waitUntilIdle(std::chrono::seconds(5));
      for (int f = 0; f < 10; ++f) {
        session_->frame(1.0f / 60);
      }
    }
  }
  engine::Scene& scene() { return session_->engine().scene(); }
  void draw() {
    frame_.draw(scene(), {{0, session_->engine().time().timeAsDouble(), {}}, session_->ads().onScreen()});
  }

  // An object's own rectangle in frame pixels, within the frame.
  static SDL_Rect pixelsOf(const engine::GameObject& o) {
    const engine::Rect r = o.getComponent<engine::RectTransform>()->canvasRect();
    const float k = kW / 1080.0f;
    const int x = static_cast<int>(r.x * k), w = static_cast<int>(r.width * k),
              h = static_cast<int>(r.height * k);
    const int y = kH - static_cast<int>((r.y + r.height) * k);
    return {std::max(0, x), std::max(0, y), std::min(w, kW - x), std::min(h, kH - y)};
  }
  // Ink inside the label's own rectangle.
  double labelInk(const engine::GameObject& label) {
    const SDL_Rect r = pixelsOf(label);
    return inkShare(frame_, r.x, r.y, r.w, r.h);
  }
  // Mean brightness (0..255) of an object's rectangle.
  double brightness(const engine::GameObject& o) {
    const SDL_Rect r = pixelsOf(o);
    double sum = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        const std::uint32_t p = frame_.pixel(x, y);
        sum += ((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / 3.0;
      }
    }
    return sum / std::max(1, r.w * r.h);
  }
  // What a region looks like, to tell two drawings of it apart.
  std::uint64_t regionHash(const engine::GameObject& o) {
    const SDL_Rect r = pixelsOf(o);
    std::uint64_t h = 1469598103934665603ull;
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        h = (h ^ frame_.pixel(x, y)) * 1099511628211ull;
      }
    }
    return h;
  }

  // Whether the objects' look is seen: the frame changes when their renderers are switched off.
  bool visible(const std::vector<engine::GameObject*>& objects) {
    draw();
    const std::uint64_t with = frameHash(frame_);
    std::vector<engine::Renderer*> off;
    for (engine::GameObject* o : objects) {
      for (engine::Renderer* r : o->getComponents<engine::Renderer>()) {
        if (r->enabled()) {
          r->setEnabled(false);
          off.push_back(r);
        }
      }
    }
    draw();
    const std::uint64_t without = frameHash(frame_);
    for (engine::Renderer* r : off) {
      r->setEnabled(true);
    }
    return with != without;
  }

  bool call(const std::string& op) {
    game::SceneController* controller = game::findController(scene());
    std::string error;
    return controller != nullptr && controller->operations().call(op, nlohmann::json::array(), &error);
  }

  std::filesystem::path dir_;
  std::unique_ptr<app::Session> session_;
  std::unique_ptr<SoftwareFrame> frameOwner_ = makeFrame(kW, kH);
  SoftwareFrame& frame_ = *frameOwner_;
};

TEST_F(SceneRenderTest, TheMenuShowsItsPlayButton) {
  settle();
  ASSERT_EQ(scene().name(), "MenuScene");
  engine::GameObject* play = scene().find("PlayButton");
  if (play == nullptr) {
    GTEST_SKIP() << "the menu has no PlayButton yet";
  }
  draw();
  EXPECT_GT(labelInk(*play), 0.02);
}

TEST_F(SceneRenderTest, TheEconomyScreenShowsAnAlertOverIt) {
  session_->engine().loadSceneNow("GameScene");
  settle();
  engine::GameObject* message = scene().findPath("AlertPanel/0/0");
  if (message == nullptr || message->getComponent<engine::Text>() == nullptr) {
    GTEST_SKIP() << "the game scene has no alert yet";
  }
  message->getComponent<engine::Text>()->text = "You don't have candy to sell!";
  scene().find("AlertPanel")->setActive(true);
  draw();
  EXPECT_GT(labelInk(*message), 0.02);
}

// Energy as a player spends it: the bar counts its units, PLAY looks wanting once none is left
// (and still answers with the alert), and the countdown to the next unit shows over that alert.
TEST_F(SceneRenderTest, TheEnergyBarCountsUnitsAndPlayWantsWithNoneLeft) {
  session_->ads().setFill(false);
  session_->engine().loadSceneNow("GameScene");
  settle();
  engine::GameObject* bar = scene().find("EnergyBar");
  engine::GameObject* play = scene().find("PlayButton");
  engine::GameObject* timer = scene().find("EnergyTimerText");
  ASSERT_TRUE(bar != nullptr && play != nullptr && timer != nullptr);
  const engine::Slider& energy = *bar->getComponent<engine::Slider>();
  engine::Button& playButton = *play->getComponent<engine::Button>();
  auto playOnce = [&] {
    ASSERT_TRUE(call("play"));
    session_->frame(1.0f / 60);
    ASSERT_TRUE(call("gameOver"));
    for (int f = 0; f < 3; ++f) {
      session_->frame(1.0f / 60);
    }
  };

  EXPECT_EQ(unitsCaption(energy), "10 / 10");
  EXPECT_EQ(buttonLook(playButton, false), ButtonLook::Pressable);
  for (int i = 0; i < 3; ++i) {
    playOnce();
  }
  EXPECT_EQ(unitsCaption(energy), "7 / 10");
  // The count is drawn on the bar: without its units the bar looks otherwise.
  draw();
  const std::uint64_t counted = regionHash(*bar);
  bar->getComponent<engine::Slider>()->units = 0;
  draw();
  EXPECT_NE(regionHash(*bar), counted);
  bar->getComponent<engine::Slider>()->units = 10;

  for (int i = 0; i < 7; ++i) {
    playOnce();
  }
  EXPECT_EQ(unitsCaption(energy), "0 / 10");
  EXPECT_EQ(buttonLook(playButton, false), ButtonLook::Disabled);
  EXPECT_EQ(buttonLook(playButton, true), ButtonLook::Pressed);
  draw();
  const std::uint64_t wanting = regionHash(*play);
  const double timerLight = brightness(*timer);
  EXPECT_GT(labelInk(*timer), 0.02);

  // Pressed anyway, it answers with the game's alert; the countdown shows over it, undimmed.
  ASSERT_TRUE(playButton.press());
  session_->frame(1.0f / 60);
  ASSERT_TRUE(scene().find("AlertPanel")->activeInHierarchy());
  draw();
  EXPECT_GT(labelInk(*timer), 0.02);
  EXPECT_GT(brightness(*timer), timerLight * 0.9);
  EXPECT_LT(brightness(*play), 0.7 * 255);  // the rest of the screen is dimmed
  ASSERT_TRUE(call("closeAlert"));
  session_->frame(1.0f / 60);

  // One unit comes back with the countdown: PLAY is ready again.
  for (int s = 0; s < 185 && energy.value() <= 0; ++s) {
    session_->frame(1.0f);
  }
  EXPECT_EQ(unitsCaption(energy), "1 / 10");
  EXPECT_EQ(buttonLook(playButton, false), ButtonLook::Pressable);
  draw();
  EXPECT_NE(regionHash(*play), wanting);
}

TEST_F(SceneRenderTest, ACandyGameInProgressShowsTheBall) {
  session_->engine().loadSceneNow("GameScene");
  settle();
  if (!call("play") || scene().findWithTag("Player") == nullptr) {
    GTEST_SKIP() << "the candy game is not built yet";
  }
  for (int f = 0; f < 20; ++f) {
    session_->frame(1.0f / 60);  // before the first pumpkin can land
  }
  engine::GameObject* ball = scene().findWithTag("Player");
  ASSERT_TRUE(ball->activeInHierarchy());
  EXPECT_TRUE(visible({ball}));
}

TEST_F(SceneRenderTest, AnOpenChestIsDrawn) {
  session_->engine().loadSceneNow("GameScene");
  settle();
  engine::GameObject* chest = scene().find("Chest");
  if (chest == nullptr || chest->getComponent<engine::Animator>() == nullptr) {
    GTEST_SKIP() << "no chest yet";
  }
  // The chest screen: the economy screen away, the chest panel up.
  for (engine::GameObject* o = chest; o != nullptr; o = o->parent()) {
    o->setActive(true);
  }
  if (engine::GameObject* panel = scene().find("GamePanel")) {
    panel->setActive(false);
  }
  if (engine::GameObject* panel = scene().find("ChestPanel")) {
    panel->setActive(true);
  }
  if (engine::GameObject* loading = scene().find("LoadingPanel")) {
    loading->setActive(false);
  }
  // Framed as the chest screen frames it: from a few units in front of the chest.
  scene().camera().position = chest->position() + engine::Vec3{0, 0.9f, -6};
  scene().camera().rotation = engine::Quat::identity();
  chest->getComponent<engine::Animator>()->play("OpenChest");
  for (int f = 0; f < 90; ++f) {
    session_->frame(1.0f / 60);
  }
  std::vector<engine::GameObject*> parts{chest};
  for (std::size_t i = 0; i < chest->childCount(); ++i) {
    parts.push_back(chest->child(i));
  }
  EXPECT_TRUE(visible(parts));
}

}  // namespace
}  // namespace frontend
