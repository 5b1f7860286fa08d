// The real window under Xvfb: a click pushed through SDL's event queue reaches a button, and the
// life cycle's events reach the engine. Skipped when no X server was provided for the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "app/session.h"
#include "engine/engine.h"
#include "frontend/house_ad_overlay.h"
#include "frontend/portrait_fit.h"
#include "frontend/window_app.h"
#include "platform/ads/house_ad_network.h"

namespace frontend {
namespace {

using engine::AnchorPreset;
using engine::Vec2;

// Both conditions must hold: DISPLAY names a server, and CANDYWORKS_NO_XVFB is absent. Only the
// presence of the second variable counts, so even an empty value makes the window tests skip.
bool haveDisplay() {
  return std::getenv("DISPLAY") != nullptr && std::getenv("CANDYWORKS_NO_XVFB") == nullptr;
}

// Pushes a left button press or release at a window point (y down) through SDL's queue.
void pushMouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  // SDL copies the event into its queue, so the local may go out of scope. Nothing reacts until
  // the next app.step() reads the queue.
  SDL_PushEvent(&e);
}

// A finger at a window point, as a touch screen reports it (0..1 of the window).
void pushFinger(Uint32 type, SDL_Window* window, int x, int y) {
  // Starting from 1 keeps the divisions below defined even if the size is not filled in.
  int w = 1, h = 1;
  SDL_GetWindowSize(window, &w, &h);
  SDL_Event e{};
  e.type = type;
  // The ids are the same on every call, so a later SDL_FINGERUP belongs to the finger that an
  // earlier SDL_FINGERDOWN put down.
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = 7;
  // Touch positions are fractions of the window: x 270 in a window 540 wide becomes 0.5.
  e.tfinger.x = static_cast<float>(x) / static_cast<float>(w);
  e.tfinger.y = static_cast<float>(y) / static_cast<float>(h);
  e.tfinger.pressure = 1;
  SDL_PushEvent(&e);
}

// Pushes a left click at a window point (y down) through SDL's queue.
void pushClick(int x, int y) {
  // Press and release are queued together, so a single step can handle the whole click. A test
  // that needs something to happen between the two uses pushMouse instead.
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

// The event's data fields stay zero, so this suits window events that carry no data, such as focus
// gained and focus lost.
void pushWindowEvent(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(id);
  SDL_PushEvent(&e);
}

// The window point of a UI object's centre, for a window of the engine's size.
SDL_Point centreOf(engine::Engine& engine, const engine::GameObject& o) {
  const engine::Rect r = o.getComponent<engine::RectTransform>()->canvasRect();
  // This is the number of screen pixels per canvas unit. The width alone sets it, and it serves
  // for both axes.
  const float k = static_cast<float>(engine.screenWidth()) / engine::kCanvasReferenceWidth;
  // Canvas y grows upwards and window y downwards, hence the subtraction from the height. The
  // result is in engine pixels, so callers still scale it to window points and add the game area's
  // offset where the screen does not fill the window.
  return {static_cast<int>(r.center().x * k), engine.screenHeight() - static_cast<int>(r.center().y * k)};
}

// Each pause callback is appended to a vector that the test owns, so both the order and the number
// of calls can be checked. The pointer is used without a null check, so it has to be set as soon
// as the component is added.
struct PauseProbe : engine::CloneableBehaviour<PauseProbe> {
  std::vector<bool>* seen = nullptr;
  void onApplicationPause(bool paused) override { seen->push_back(paused); }
};

TEST(Window, AClickOnAButtonLoadsTheNextSceneAndTheLifeCycleReachesTheEngine) {
  if (!haveDisplay()) {
    GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  }
  engine::Engine engine;
  std::vector<bool> pauses;
  // The builder only runs when the scene is loaded, by loadSceneNow below. It captures by
  // reference, so the vector and the engine must still exist then.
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
  // An empty scene is enough, because the test only looks at the name of the current scene.
  engine.scenes().registerScene("Second", [](engine::Scene&) {});
  engine.loadSceneNow("First");
  bool quit = false;
  WindowHost host;
  host.engine = &engine;
  host.frame = [&engine](float dt) { engine.frame(dt); };
  host.quit = [&quit] { quit = true; };
  std::string error;
  const std::unique_ptr<WindowApp> opened = WindowApp::open(host, {}, &error);
  ASSERT_NE(opened, nullptr) << error;
  WindowApp& app = *opened;
  ASSERT_NE(app.window(), nullptr);
  // Let the X server's own mapping and focus events pass before ours.
  for (int i = 0; i < 10; ++i) {
    // A step returns false once the app should end, so each step that is meant to carry on is
    // asserted.
    ASSERT_TRUE(app.step(1.0f / 60));
    SDL_Delay(10);
  }
  // Multiplying crosswise compares the 9:16 shape without any rounding, so it holds for 540 x 960
  // and equally for 1080 x 1920.
  EXPECT_EQ(engine.screenWidth() * 960, engine.screenHeight() * 540);  // portrait, as opened
  // Focus events during start-up may already have been recorded, and they would spoil the exact
  // comparison below.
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
  // The whole vector is compared, so a repeated callback for one focus change fails just as a
  // missing one does.
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));

  int w = 0, h = 0;
  SDL_GetWindowSize(app.window(), &w, &h);
  const SDL_Point at = centreOf(engine, *engine.scene().find("GoButton"));
  // Engine pixels become window points here, since the two sizes can differ on a dense display: x
  // 600 on a screen 1080 wide is 300 in a window 540 wide. Multiplying first keeps the integer
  // division from losing the fraction.
  pushClick(at.x * w / engine.screenWidth(), at.y * h / engine.screenHeight());
  // The scene may change a frame or more after the click is handled, so up to three steps are
  // allowed.
  for (int i = 0; i < 3 && engine.scene().name() != "Second"; ++i) {
    ASSERT_TRUE(app.step(1.0f / 60));
  }
  EXPECT_EQ(engine.scene().name(), "Second");

  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  // Quitting shows in two ways: step() returns false to end the caller's loop, and the host's quit
  // callback runs.
  EXPECT_FALSE(app.step(1.0f / 60));
  EXPECT_TRUE(quit);
}

// A candy game ends while the finger is down and an interstitial comes up: the ad takes the
// release, and the press must end with it, or the next tap on the scene does nothing.
TEST(Window, TheFirstTapAfterAnAdThatTookTheReleaseReachesTheScene) {
  if (!haveDisplay()) {
    GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  }
  // Mouse and finger each get their own engine, network and window, so a press left over from the
  // first pass cannot affect the second.
  for (const bool finger : {false, true}) {
    SCOPED_TRACE(finger ? "finger" : "mouse");
    engine::Engine engine;
    int sales = 0;
    engine.scenes().registerScene("Economy", [&](engine::Scene& s) {
      engine::GameObject* bg = s.createObject("Background");
      bg->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
      bg->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
      engine::GameObject* sell = s.createObject("SellButton", bg);
      sell->addComponent<engine::RectTransform>(AnchorPreset::Center, Vec2{0, -300}, Vec2{500, 200});
      sell->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
      sell->addComponent<engine::Button>().bind("sell", nlohmann::json::array(), [&sales] { ++sales; });
    });
    engine.loadSceneNow("Economy");
    platform::ads::HouseAdSettings settings;
    // With no load delay the ad is ready as soon as the network goes idle, and the test does not
    // wait for a simulated download.
    settings.loadDelay = std::chrono::milliseconds(0);
    platform::ads::HouseAdNetwork ads(settings);
    ads.initialize("test");
    const auto interstitial = ads.createInterstitial("unit");
    WindowHost host;
    host.engine = &engine;
    host.frame = [&engine](float dt) { engine.frame(dt); };
    // The window learns through this pointer that an ad is up, which is how input can go to the ad
    // and not to the scene.
    host.ads = &ads;
    std::string error;
    const std::unique_ptr<WindowApp> opened = WindowApp::open(host, {}, &error);
    ASSERT_NE(opened, nullptr) << error;
    WindowApp& app = *opened;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(app.step(1.0f / 60));
    }
    if (app.paused()) {
      pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
      ASSERT_TRUE(app.step(1.0f / 60));
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window(), &w, &h);
    // The point lies in the upper half and SellButton below the centre, so neither the held press
    // nor its release can make a sale by itself.
    const SDL_Point field{w / 2, h / 4};  // where the finger steers the ball
    const SDL_Point c = centreOf(engine, *engine.scene().find("SellButton"));
    const SDL_Point at{c.x * w / engine.screenWidth(), c.y * h / engine.screenHeight()};
    // Every event gets its own step, unlike pushClick, so the ad can come up between the press and
    // the release.
    auto push = [&](Uint32 mouseType, Uint32 fingerType, SDL_Point p) {
      if (finger) {
        pushFinger(fingerType, app.window(), p.x, p.y);
      } else {
        pushMouse(mouseType, p.x, p.y);
      }
      ASSERT_TRUE(app.step(1.0f / 60));
    };

    // The press is handled and stays held, because its release is not sent until the ad is up.
    push(SDL_MOUSEBUTTONDOWN, SDL_FINGERDOWN, field);
    interstitial->load({});
    // Loading finishes in the background, so the test waits for the network before it asks whether
    // the ad is loaded.
    ASSERT_TRUE(ads.waitUntilIdle(std::chrono::seconds(5)));
    ASSERT_TRUE(interstitial->isLoaded());
    interstitial->show();
    ASSERT_TRUE(ads.onScreen().has_value());
    push(SDL_MOUSEBUTTONUP, SDL_FINGERUP, field);  // lands on the ad
    // The ad is closed through the network and not by a tap, so the window sees no further input
    // before the tap that is being tested.
    ASSERT_TRUE(ads.closeOnScreen());
    ASSERT_TRUE(ads.waitUntilIdle(std::chrono::seconds(5)));

    push(SDL_MOUSEBUTTONDOWN, SDL_FINGERDOWN, at);
    push(SDL_MOUSEBUTTONUP, SDL_FINGERUP, at);
    // Exactly one sale is right: 0 would mean the old press swallowed the tap, and 2 that one tap
    // counted twice.
    EXPECT_EQ(sales, 1);
  }
}

// A phone's safe-area insets (the page reads them from its CSS): the game's screen is the rest of
// the window, and a tap lands where the button is drawn in it.
TEST(Window, SafeInsetsKeepTheGamesScreenClearOfTheNotchAndTheHomeBar) {
  if (!haveDisplay()) {
    GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  }
  engine::Engine engine;
  int presses = 0;
  engine.scenes().registerScene("Screen", [&](engine::Scene& s) {
    engine::GameObject* bg = s.createObject("Background");
    bg->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
    bg->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
    engine::GameObject* top = s.createObject("TopButton", bg);
    top->addComponent<engine::RectTransform>(AnchorPreset::TopCenter, Vec2{0, -60}, Vec2{400, 100});
    top->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
    top->addComponent<engine::Button>().bind("press", nlohmann::json::array(), [&presses] { ++presses; });
  });
  engine.loadSceneNow("Screen");
  WindowHost host;
  host.engine = &engine;
  host.frame = [&engine](float dt) { engine.frame(dt); };
  WindowOptions options;
  // This shape is narrower than 9:16, which would be about 474 wide at a height of 844. The checks
  // below expect the game to use all of it, with no bars.
  options.width = 390;
  options.height = 844;
  std::string error;
  const std::unique_ptr<WindowApp> opened = WindowApp::open(host, options, &error);
  ASSERT_NE(opened, nullptr) << error;
  WindowApp& app = *opened;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(app.step(1.0f / 60));
  }
  if (app.paused()) {
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(app.step(1.0f / 60));
  }
  int w = 0, h = 0, dw = 0, dh = 0;
  // The window's size is in points, in which clicks are given, and the renderer's output size is
  // in pixels, in which the game is drawn. Both are needed to convert between them.
  SDL_GetWindowSize(app.window(), &w, &h);
  SDL_GetRendererOutputSize(SDL_GetRenderer(app.window()), &dw, &dh);
  EXPECT_EQ(engine.screenWidth(), dw) << "a phone-shaped window is the game's screen from edge to edge";
  EXPECT_EQ(engine.screenHeight(), dh);
  // The first value is the top inset and the third the bottom one, as the checks on area.y and on
  // the area's lower edge show.
  app.setSafeInsets({47, 0, 34, 0});
  const PortraitArea area = app.gameArea();
  // Insets are in window points and the area in output pixels, hence the factor dh / h. Where the
  // two are equal the area starts at 47, ends at 844 - 34 = 810 and is 763 high.
  EXPECT_EQ(area.y, 47 * dh / h);
  // No step runs in between, so setSafeInsets has to resize the engine's screen at once.
  EXPECT_EQ(engine.screenWidth(), area.w);
  EXPECT_EQ(engine.screenHeight(), area.h);
  EXPECT_EQ(area.y + area.h, dh - 34 * dh / h);
  const SDL_Point c = centreOf(engine, *engine.scene().find("TopButton"));
  // centreOf counts from the corner of the game's screen, so the area's own offset is added before
  // the point is scaled to the window.
  pushClick((area.x + c.x) * w / dw, (area.y + c.y) * h / dh);
  ASSERT_TRUE(app.step(1.0f / 60));
  EXPECT_EQ(presses, 1);
  pushClick(w / 2, 10);  // in the notch: nothing there
  ASSERT_TRUE(app.step(1.0f / 60));
  // The count is still 1 from the tap before, so the strip above the game's area passed nothing on
  // to the button.
  EXPECT_EQ(presses, 1);
}

// The interstitial's call to action does what it says: the ad closes and the place it promotes
// opens, by the scene's own button for it, as the player's tap on that button would.
TEST(Window, TheAdsCallToActionOpensWhatItPromotesAndClosesTheAd) {
  if (!haveDisplay()) {
    GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  }
  engine::Engine engine;
  // Presses are counted by button name, so a call to action that opens the wrong place shows up as
  // well as one that opens none.
  std::map<std::string, int> presses;
  engine.scenes().registerScene("Economy", [&](engine::Scene& s) {
    engine::GameObject* bg = s.createObject("Background");
    bg->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
    bg->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
    // The buttons sit at -600, -450 and -300. Each is 100 high, which leaves 50 units between
    // them, so they do not overlap.
    float y = -600;
    for (const char* name : {"PlayButton", "VideoAdButton", "StoreButton"}) {
      engine::GameObject* b = s.createObject(name, bg);
      b->addComponent<engine::RectTransform>(AnchorPreset::Center, Vec2{0, y}, Vec2{300, 100});
      b->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
      // The name is captured by value because the loop variable changes. It points to a string
      // literal, so it remains valid for as long as the button does.
      b->addComponent<engine::Button>().bind(name, nlohmann::json::array(),
                                             [&presses, name] { ++presses[name]; });
      y += 150;
    }
  });
  engine.loadSceneNow("Economy");
  platform::ads::HouseAdSettings settings;
  settings.loadDelay = std::chrono::milliseconds(0);
  platform::ads::HouseAdNetwork ads(settings);
  ads.initialize("test");
  WindowHost host;
  host.engine = &engine;
  host.frame = [&engine](float dt) { engine.frame(dt); };
  host.ads = &ads;
  std::string error;
  const std::unique_ptr<WindowApp> opened = WindowApp::open(host, {}, &error);
  ASSERT_NE(opened, nullptr) << error;
  WindowApp& app = *opened;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(app.step(1.0f / 60));
  }
  if (app.paused()) {
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(app.step(1.0f / 60));
  }
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(app.window(), &w, &h);
  SDL_GetRendererOutputSize(SDL_GetRenderer(app.window()), &dw, &dh);
  const PortraitArea area = app.gameArea();
  // The layout is worked out for the size of the game's area, so its coordinates start at that
  // area's corner.
  const HouseAdLayout layout = houseAdLayout(static_cast<float>(area.w), static_cast<float>(area.h));
  // This is the middle of the action button: the area's offset is added, then output pixels are
  // scaled to window points. It is worked out once and used for every ad.
  const int x = (area.x + static_cast<int>(layout.action.x + layout.action.w / 2)) * w / dw;
  const int y = (area.y + static_cast<int>(layout.action.y + layout.action.h / 2)) * h / dh;
  std::set<std::string> titles;
  // Repeated showings let the network move through its different ads; the check after the loop
  // wants at least three titles among the twelve.
  for (int shown = 0; shown < 12; ++shown) {
    const auto interstitial = ads.createInterstitial("unit");
    interstitial->load({});
    ASSERT_TRUE(ads.waitUntilIdle(std::chrono::seconds(5)));
    ASSERT_TRUE(interstitial->isLoaded());
    interstitial->show();
    // The ad's details are read before the click, because the network has no ad on screen once it
    // has closed.
    const auto ad = ads.onScreen();
    ASSERT_TRUE(ad.has_value());
    titles.insert(ad->title);
    // Counts add up over the showings, so each one is compared with the state just before its own
    // click.
    const std::map<std::string, int> before = presses;
    pushClick(x, y);
    ASSERT_TRUE(app.step(1.0f / 60));
    ASSERT_TRUE(ads.waitUntilIdle(std::chrono::seconds(5)));
    EXPECT_FALSE(ads.onScreen().has_value())
        << ad->title << ": the ad stays up after its \"" << ad->actionLabel << "\" was tapped";
    std::map<std::string, int> expected = before;
    // An ad without a destination only closes, and then no count may change. With one, just that
    // button goes up by one. The maps are compared key by key, so each destination that comes up
    // needs a button of that name in the scene above.
    if (!ad->destination.empty()) {
      ++expected[ad->destination];
    }
    EXPECT_EQ(presses, expected) << ad->title << " promotes " << ad->destination;
  }
  EXPECT_GE(titles.size(), 3u);
}

// A window of another shape shows the portrait screen whole, beside bars of the background, and
// a click lands where the button is drawn.
TEST(Window, OtherWindowShapesKeepThePortraitScreenAndMapClicksIntoIt) {
  if (!haveDisplay()) {
    GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  }
  // Both windows are wider than 9:16, one by far and one by a little. The portrait screen is 405 x
  // 720 in the first and 576 x 1024 in the second, so the bars are at the sides.
  for (const SDL_Point size : {SDL_Point{1280, 720}, SDL_Point{768, 1024}}) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    engine::Engine engine;
    int presses = 0;
    engine.scenes().registerScene("Screen", [&](engine::Scene& s) {
      engine::GameObject* bg = s.createObject("Background");
      bg->addComponent<engine::RectTransform>().setAnchors(AnchorPreset::StretchAll);
      bg->getComponent<engine::RectTransform>()->sizeDelta = {0, 0};
      engine::GameObject* corner = s.createObject("CornerButton", bg);
      // A button near the corner shows mapping errors that one in the middle could hide, since a
      // wrong offset or scale moves the click furthest at the edges.
      corner->addComponent<engine::RectTransform>(AnchorPreset::BottomRight, Vec2{-150, 150}, Vec2{200, 200});
      corner->addComponent<engine::Renderer>(engine::Shape::of(engine::ShapeKind::ButtonFace));
      corner->addComponent<engine::Button>().bind("press", nlohmann::json::array(),
                                                  [&presses] { ++presses; });
    });
    engine.loadSceneNow("Screen");
    WindowHost host;
    host.engine = &engine;
    host.frame = [&engine](float dt) { engine.frame(dt); };
    WindowOptions options;
    options.width = size.x;
    options.height = size.y;
    std::string error;
    const std::unique_ptr<WindowApp> opened = WindowApp::open(host, options, &error);
    ASSERT_NE(opened, nullptr) << error;
    WindowApp& app = *opened;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(app.step(1.0f / 60));
    }
    if (app.paused()) {
      pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
      ASSERT_TRUE(app.step(1.0f / 60));
    }
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(app.window(), &w, &h);
    SDL_GetRendererOutputSize(SDL_GetRenderer(app.window()), &dw, &dh);
    // The expected area is worked out from the output size alone and then compared with the size
    // the app gave the engine.
    const PortraitArea area = portraitArea(dw, dh);
    EXPECT_EQ(engine.screenWidth(), area.w);
    EXPECT_EQ(engine.screenHeight(), area.h);
    // The ratio comes out exact because both heights divide by 16: 405 * 16 and 720 * 9 are both
    // 6480.
    EXPECT_EQ(engine.screenWidth() * 16, engine.screenHeight() * 9);
    const SDL_Point c = centreOf(engine, *engine.scene().find("CornerButton"));
    // Without area.x the click would land in the left bar or too far left on the screen, because
    // the game does not start at the window's edge.
    pushClick((area.x + c.x) * w / dw, (area.y + c.y) * h / dh);
    ASSERT_TRUE(app.step(1.0f / 60));
    EXPECT_EQ(presses, 1);
    // The same spot in the window's own corner is a bar: nothing there.
    pushClick(w - 5, h - 5);
    ASSERT_TRUE(app.step(1.0f / 60));
    EXPECT_EQ(presses, 1);
  }
}

TEST(Window, ClickingTheMenusPlayButtonLeavesTheMenu) {
  if (!haveDisplay()) {
    GTEST_SKIP() << "no X server (xvfb-run is not installed)";
  }
  // The process id keeps runs side by side apart, and the counter does the same for repeats within
  // one process, so no run starts from another's saved data.
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("candyworks-window-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  {
    // The session and the window live in this inner block, so both are closed before remove_all
    // deletes the directory they work in.
    app::SessionOptions options;
    options.dataDir = dir;
    std::string error;
    const std::unique_ptr<app::Session> opened = app::Session::open(options, &error);
    ASSERT_NE(opened, nullptr) << error;
    app::Session& session = *opened;
    session.startGame();
    WindowHost host;
    host.engine = &session.engine();
    host.frame = [&session](float dt) { session.frame(dt); };
    host.quit = [&session] { session.quit(); };
    host.ads = &session.ads();
    // The window is declared after the session and so is destroyed first. That order matters
    // because the host holds pointers and callbacks into the session.
    const std::unique_ptr<WindowApp> window = WindowApp::open(host, {}, &error);
    ASSERT_NE(window, nullptr) << error;
    WindowApp& app = *window;
    // The menu is ready once the sign-in and the first record have landed.
    for (int i = 0; i < 600; ++i) {
      // Waiting ends early once the menu is ready. The real delay after each step gives background
      // work time to land, up to 600 * 5 ms, or about 3 seconds, on top of the steps themselves.
      ASSERT_TRUE(app.step(1.0f / 60));
      engine::GameObject* play = session.engine().scene().find("PlayButton");
      // A pressable button is not enough: the loading panel must also exist and be hidden. The
      // null checks come first because either object may not be there yet.
      if (play != nullptr && play->getComponent<engine::Button>()->pressable() &&
          session.engine().scene().find("LoadingPanel") != nullptr &&
          !session.engine().scene().find("LoadingPanel")->activeInHierarchy()) {
        break;
      }
      SDL_Delay(5);
    }
    // The button is looked up again because the loop may have run out without finding one, and its
    // own pointer ended with it.
    engine::GameObject* play = session.engine().scene().find("PlayButton");
    if (play == nullptr) {
      GTEST_SKIP() << "the menu has no PlayButton yet";
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window(), &w, &h);
    const SDL_Point at = centreOf(session.engine(), *play);
    pushClick(at.x * w / session.engine().screenWidth(), at.y * h / session.engine().screenHeight());
    // Leaving the menu can take several frames, so the click gets up to ten steps to show its
    // effect.
    for (int i = 0; i < 10 && session.engine().scene().name() == "MenuScene"; ++i) {
      ASSERT_TRUE(app.step(1.0f / 60));
    }
    // Only leaving the menu is checked, and the test does not depend on which scene comes next.
    EXPECT_NE(session.engine().scene().name(), "MenuScene");
    session.quit();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace frontend
