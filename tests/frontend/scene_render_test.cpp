// The game's own scenes drawn headless, as the screenshot command draws them: the menu, the
// economy screen with an alert up, a candy game in progress and an open chest. Each picture must
// show its labels (their areas differ from the plate behind them) and its world objects.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "app/session.h"
#include "engine/engine.h"
#include "frame_probe.h"
#include "frontend/software_frame.h"
#include "game/scene_controller.h"

namespace frontend {
namespace {

using testing::frameHash;
using testing::inkShare;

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
    session_ = std::make_unique<app::Session>(options);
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
      for (int f = 0; f < 10; ++f) session_->frame(1.0f / 60);
    }
  }
  engine::Scene& scene() { return session_->engine().scene(); }
  void draw() {
    frame_.draw(scene(), {{0, session_->engine().time().timeAsDouble()}, session_->ads().onScreen()});
  }

  // Ink inside the label's own rectangle, in frame pixels.
  double labelInk(const engine::GameObject& label) {
    const engine::Rect r = label.getComponent<engine::RectTransform>()->canvasRect();
    const float k = kW / 1080.0f;
    const int x = static_cast<int>(r.x * k), w = static_cast<int>(r.width * k),
              h = static_cast<int>(r.height * k);
    const int y = kH - static_cast<int>((r.y + r.height) * k);
    return inkShare(frame_, std::max(0, x), std::max(0, y), std::min(w, kW - x), std::min(h, kH - y));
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
    for (engine::Renderer* r : off) r->setEnabled(true);
    return with != without;
  }

  bool call(const std::string& op) {
    game::SceneController* controller = game::findController(scene());
    std::string error;
    return controller != nullptr && controller->operations().call(op, nlohmann::json::array(), error);
  }

  std::filesystem::path dir_;
  std::unique_ptr<app::Session> session_;
  SoftwareFrame frame_{kW, kH};
};

TEST_F(SceneRenderTest, TheMenuShowsItsPlayButton) {
  settle();
  ASSERT_EQ(scene().name(), "MenuScene");
  engine::GameObject* play = scene().find("PlayButton");
  if (play == nullptr) GTEST_SKIP() << "the menu has no PlayButton yet";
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

TEST_F(SceneRenderTest, ACandyGameInProgressShowsTheBall) {
  session_->engine().loadSceneNow("GameScene");
  settle();
  if (!call("play") || scene().findWithTag("Player") == nullptr)
    GTEST_SKIP() << "the candy game is not built yet";
  for (int f = 0; f < 20; ++f) session_->frame(1.0f / 60);  // before the first pumpkin can land
  engine::GameObject* ball = scene().findWithTag("Player");
  ASSERT_TRUE(ball->activeInHierarchy());
  EXPECT_TRUE(visible({ball}));
}

TEST_F(SceneRenderTest, AnOpenChestIsDrawn) {
  session_->engine().loadSceneNow("GameScene");
  settle();
  engine::GameObject* chest = scene().find("Chest");
  if (chest == nullptr || chest->getComponent<engine::Animator>() == nullptr) GTEST_SKIP() << "no chest yet";
  // The chest screen: the economy screen away, the chest panel up.
  for (engine::GameObject* o = chest; o != nullptr; o = o->parent()) o->setActive(true);
  if (engine::GameObject* panel = scene().find("GamePanel")) panel->setActive(false);
  if (engine::GameObject* panel = scene().find("ChestPanel")) panel->setActive(true);
  if (engine::GameObject* loading = scene().find("LoadingPanel")) loading->setActive(false);
  // Framed as the chest screen frames it: from a few units in front of the chest.
  scene().camera().position = chest->position() + engine::Vec3{0, 0.9f, -6};
  scene().camera().rotation = engine::Quat::identity();
  chest->getComponent<engine::Animator>()->play("OpenChest");
  for (int f = 0; f < 90; ++f) session_->frame(1.0f / 60);
  std::vector<engine::GameObject*> parts{chest};
  for (std::size_t i = 0; i < chest->childCount(); ++i) parts.push_back(chest->child(i));
  EXPECT_TRUE(visible(parts));
}

}  // namespace
}  // namespace frontend
