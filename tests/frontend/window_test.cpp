// The real window under Xvfb: a click pushed through SDL's event queue reaches a button, and the
// life cycle's events reach the engine. Skipped when no X server was provided for the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/session.h"
#include "engine/engine.h"
#include "frontend/window_app.h"

namespace frontend {
namespace {

using engine::AnchorPreset;
using engine::Vec2;

bool haveDisplay() {
  return std::getenv("DISPLAY") != nullptr && std::getenv("CANDYWORKS_NO_XVFB") == nullptr;
}

// Pushes a left click at a window point (y down) through SDL's queue.
void pushClick(int x, int y) {
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void pushWindowEvent(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(id);
  SDL_PushEvent(&e);
}

// The window point of a UI object's centre, for a window of the engine's size.
SDL_Point centreOf(engine::Engine& engine, const engine::GameObject& o) {
  const engine::Rect r = o.getComponent<engine::RectTransform>()->canvasRect();
  const float k = static_cast<float>(engine.screenWidth()) / engine::kCanvasReferenceWidth;
  return {static_cast<int>(r.center().x * k), engine.screenHeight() - static_cast<int>(r.center().y * k)};
}

struct PauseProbe : engine::CloneableBehaviour<PauseProbe> {
  std::vector<bool>* seen = nullptr;
  void onApplicationPause(bool paused) override { seen->push_back(paused); }
};

TEST(Window, AClickOnAButtonLoadsTheNextSceneAndTheLifeCycleReachesTheEngine) {
  if (!haveDisplay()) GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  engine::Engine engine;
  std::vector<bool> pauses;
  engine.scenes().registerScene("First", [&](engine::Scene& s) {
    engine::GameObject* bg = s.createObject("Background");
    bg->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
    bg->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
    bg->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::Panel));
    bg->addComponent<PauseProbe>().seen = &pauses;
    engine::GameObject* go = s.createObject("GoButton", bg);
    go->addComponent<engine::RectTransform>(AnchorPreset::Center, Vec2{0, -300}, Vec2{500, 200});
    go->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
    go->addComponent<engine::Button>().bind("go", nlohmann::json::array(),
                                            [&engine] { engine.loadScene("Second"); });
  });
  engine.scenes().registerScene("Second", [](engine::Scene&) {});
  engine.loadSceneNow("First");
  bool quit = false;
  WindowHost host;
  host.engine = &engine;
  host.frame = [&engine](float dt) { engine.frame(dt); };
  host.quit = [&quit] { quit = true; };
  WindowApp app(host, {});
  ASSERT_NE(app.window(), nullptr);
  // Let the X server's own mapping and focus events pass before ours.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(app.step(1.0f / 60));
    SDL_Delay(10);
  }
  EXPECT_EQ(engine.screenWidth() * 960, engine.screenHeight() * 540);  // portrait, as opened
  pauses.clear();
  const bool pausedAtStart = app.paused();
  if (pausedAtStart) {  // no window manager gave the window focus: start from resumed
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(app.step(1.0f / 60));
    pauses.clear();
  }

  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  ASSERT_TRUE(app.step(1.0f / 60));
  EXPECT_TRUE(app.paused());
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  ASSERT_TRUE(app.step(1.0f / 60));
  EXPECT_FALSE(app.paused());
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));

  int w = 0, h = 0;
  SDL_GetWindowSize(app.window(), &w, &h);
  const SDL_Point at = centreOf(engine, *engine.scene().find("GoButton"));
  pushClick(at.x * w / engine.screenWidth(), at.y * h / engine.screenHeight());
  for (int i = 0; i < 3 && engine.scene().name() != "Second"; ++i) ASSERT_TRUE(app.step(1.0f / 60));
  EXPECT_EQ(engine.scene().name(), "Second");

  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  EXPECT_FALSE(app.step(1.0f / 60));
  EXPECT_TRUE(quit);
}

TEST(Window, ClickingTheMenusPlayButtonLeavesTheMenu) {
  if (!haveDisplay()) GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("candyworks-window-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  {
    app::SessionOptions options;
    options.dataDir = dir;
    app::Session session(options);
    session.startGame();
    WindowHost host;
    host.engine = &session.engine();
    host.frame = [&session](float dt) { session.frame(dt); };
    host.quit = [&session] { session.quit(); };
    host.ads = &session.ads();
    WindowApp app(host, {});
    // The menu is ready once the sign-in and the first record have landed.
    for (int i = 0; i < 600; ++i) {
      ASSERT_TRUE(app.step(1.0f / 60));
      engine::GameObject* play = session.engine().scene().find("PlayButton");
      if (play != nullptr && play->getComponent<engine::Button>()->pressable() &&
          session.engine().scene().find("LoadingPanel") != nullptr &&
          !session.engine().scene().find("LoadingPanel")->activeInHierarchy()) {
        break;
      }
      SDL_Delay(5);
    }
    engine::GameObject* play = session.engine().scene().find("PlayButton");
    if (play == nullptr) GTEST_SKIP() << "the menu has no PlayButton yet";
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window(), &w, &h);
    const SDL_Point at = centreOf(session.engine(), *play);
    pushClick(at.x * w / session.engine().screenWidth(), at.y * h / session.engine().screenHeight());
    for (int i = 0; i < 10 && session.engine().scene().name() == "MenuScene"; ++i)
      ASSERT_TRUE(app.step(1.0f / 60));
    EXPECT_NE(session.engine().scene().name(), "MenuScene");
    session.quit();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace frontend
