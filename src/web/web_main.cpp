// The browser build's entry point: the composition root (the game as app::GameAssembly puts it
// together, as app::Session does on the desktop, with the browser's storage for local keys and the
// page's own origin as the cloud), its start in short steps, the main loop the browser drives one
// animation frame at a time, and the page's life cycle:
//   hidden       -> the pause routine (the front end's minimised window), files kept
//   shown again  -> resumed
//   leaving      -> the quit routine and the flush, whose writes go out with fetch's keepalive;
//                   whatever has not landed stays in the outbox for the next visit
// The data folder (the signed-in user, the outbox) lives in memory and is copied into the
// page's storage whenever it changes, so a reload, or a phone killing the tab in the
// background, finds it again.

#include <SDL.h>
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/game_assembly.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/text.h"
#include "frontend/bench_field.h"
#include "frontend/portrait_fit.h"
#include "frontend/ui_layout.h"
#include "frontend/window_app.h"
#include "game/scene_controller.h"
#include "game/scenes/scenes.h"
#include "platform/ads/house_ad_network.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/system_wall_clock.h"
#include "web/browser.h"
#include "web/browser_store.h"

namespace {

constexpr const char* kDataDir = "/candyworks";
constexpr const char* kFilePrefix = "candyworks.file.";
constexpr const char* kOutboxFileName = "cloud-outbox.json";
constexpr float kMaxFrameSeconds = 0.25f;  // after a stall the game catches up no more than this
constexpr double kKeepEverySeconds = 0.5;  // how often changed files are copied to storage
// Before the first frame, the texts and looks it shows are made in tasks that each spend no longer
// than this on them, so that the first frame only copies them and no task holds up the page.
constexpr double kFirstFrameFillMillis = 6.0;
constexpr int kMostStartSteps = 200;  // the main loop takes over after this many, whatever is made

class WebGame {
 public:
  // The start, in steps that each run as a task of their own so that none holds up the page for
  // long (the browser draws, and answers the player, between them): the cloud connection and the
  // game; the window with its renderer; the sound (its device only: the sounds are made after the
  // first frame); the first scene; then the texts and looks of the first frame, made over as many
  // tasks as they take (see kFirstFrameFillMillis). False with a one-line reason in *error; true
  // with *done after the last, when the main loop takes over and draws the first frame.
  bool startStep(int step, bool* done, std::string* error) {
    *done = false;
    switch (step) {
      case 0:
        return openGame(error);
      case 1:
        return openWindow(error);
      case 2:
        app_->openSound();
        return true;
      case 3:
        game_->startGame();
        started_ = true;
        candyworks_watch_page();
        last_ = emscripten_get_now();
        return true;
      default:
        *done = app_->prefill(kFirstFrameFillMillis) || step >= kMostStartSteps;
        return true;
    }
  }

  // Whether the game is assembled, its window open and its first scene loaded.
  bool started() const { return started_; }

  // One animation frame: the answers that came in, the game's frame and its drawing, the sends
  // that are due, and the files when they changed.
  void frame() {
    if (left_) return;
    const double now = emscripten_get_now();
    const float dt = std::clamp(static_cast<float>((now - last_) / 1000.0), 0.0f, kMaxFrameSeconds);
    last_ = now;
    connection_->pump();
    if (!app_->step(dt)) return;
    const double spent = emscripten_get_now() - now;
    frameTotalMs_ += spent;
    frameWorstMs_ = std::max(frameWorstMs_, spent);
    ++frameCount_;
    ++frames_;
    connection_->pump();
    if (!drawn_) {
      drawn_ = true;
      candyworks_page_ready();
    }
    if (now - lastKept_ >= kKeepEverySeconds * 1000.0) keepFiles();
    reportBacklog();
  }

  // The browser says the network is back: the saves waiting out a retry go now.
  void networkBack() {
    if (left_) return;
    connection_->flush(std::chrono::milliseconds(0));
    connection_->pump();
    reportBacklog();
  }

  void pageHidden(bool hidden) {
    if (left_) return;
    // The front end's listener has queued the window's hidden or shown event; one pass of its
    // loop turns it into the pause routine (or the resume) while the page can still send.
    last_ = emscripten_get_now();
    app_->step(0.0f);
    connection_->pump();
    if (hidden) keepFiles();
  }

  // What a test in the browser needs to play as a player would: the scene, each button with where
  // it is drawn (canvas pixels from the top left), the controller's fields, the texts on screen,
  // the signed-in uid (never the token) and the cloud's backlog. Nothing a player could not see
  // or learn from the page itself.
  nlohmann::ordered_json probe() const {
    const engine::Scene& scene = engine_->scene();
    const float perUnit = frontend::pixelsPerCanvasUnit(static_cast<float>(engine_->screenWidth()));
    const frontend::PortraitArea area = gameArea();
    const float left = static_cast<float>(area.x);
    const float bottom = static_cast<float>(area.y + area.h);
    nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    frontend::forEachUiBox(scene, [&](const frontend::UiBox& box) {
      if (const auto* text = box.object->getComponent<engine::Text>();
          text != nullptr && !box.object->name().empty())
        texts[box.object->name()] = text->text;
      const auto* button = box.object->getComponent<engine::Button>();
      if (button == nullptr) return;
      buttons.push_back({{"object", box.object->name()},
                         {"op", button->op()},
                         {"args", nlohmann::ordered_json::parse(button->args().dump())},
                         {"pressable", button->pressable()},
                         {"x", left + box.canvas.x * perUnit},
                         {"y", bottom - (box.canvas.y + box.canvas.height) * perUnit},
                         {"w", box.canvas.width * perUnit},
                         {"h", box.canvas.height * perUnit}});
    });
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    if (const game::SceneController* controller = game::findController(scene)) controller->dumpFields(fields);
    const auto user = auth_->currentUser();
    const auto ad = ads_->onScreen();
    const engine::GameObject* alert = scene.find("AlertPanel");
    return {{"scene", scene.name()},
            {"screen", {engine_->screenWidth(), engine_->screenHeight()}},
            {"area", {area.x, area.y, area.w, area.h}},
            {"frames", frames_},
            {"buttons", std::move(buttons)},
            {"texts", std::move(texts)},
            {"fields", std::move(fields)},
            {"uid", user ? nlohmann::ordered_json(user->userId()) : nlohmann::ordered_json()},
            {"cloudPending", connection_->pendingCount()},
            {"ad", ad ? nlohmann::ordered_json(ad->title) : nlohmann::ordered_json()},
            {"alert", alert != nullptr && alert->activeInHierarchy()},
            {"aim", aim()},
            {"frameMs", {{"mean", frameMeanMs()}, {"worst", frameWorstMs_}, {"frames", frameCount_}}}};
  }

  // The benchmark's load (frontend/bench_field.h), the desktop benchmark's: world objects added
  // to the candy game until `count` are drawn. Answers how many are drawn now.
  int fillField(int count) {
    const int drawn =
        frontend::fillBenchField(engine_->scene(), count, static_cast<float>(engine_->screenWidth()),
                                 static_cast<float>(engine_->screenHeight()));
    frameTotalMs_ = 0;
    frameWorstMs_ = 0;
    frameCount_ = 0;
    return drawn;
  }

  // Where a player would hold a finger to steer the ball under the lowest catch still above it
  // (canvas pixels from the top left), or null when there is no ball or nothing to catch.
  nlohmann::ordered_json aim() const {
    const engine::Scene& scene = engine_->scene();
    const engine::GameObject* ball = scene.findWithTag("Player");
    if (ball == nullptr || !ball->activeInHierarchy()) return nullptr;
    const engine::GameObject* lowest = nullptr;
    for (const char* tag : {"Pumpkin", "Chest"}) {
      for (const engine::GameObject* o : scene.findAllWithTag(tag)) {
        if (!o->activeInHierarchy() || o->isDestroyed() || o->position().y < ball->position().y) continue;
        if (lowest == nullptr || o->position().y < lowest->position().y) lowest = o;
      }
    }
    const engine::Vec3 self = scene.camera().worldToScreen(ball->position());
    const engine::Vec3 target = lowest != nullptr ? scene.camera().worldToScreen(lowest->position()) : self;
    const frontend::PortraitArea area = gameArea();
    const float left = static_cast<float>(area.x);
    const float bottom = static_cast<float>(area.y + area.h);
    return {
        {"ballX", left + self.x}, {"ballY", bottom - self.y}, {"x", left + target.x}, {"y", bottom - self.y}};
  }

  // Where the front end shows the game in the canvas (the engine's screen), in canvas pixels.
  frontend::PortraitArea gameArea() const { return app_->gameArea(); }

  // Kept until the window exists, which takes them then.
  void safeInsets(frontend::SafeInsets points) {
    insets_ = points;
    if (app_) app_->setSafeInsets(points);
  }

  // Whether the first frame has been drawn (the page has been told).
  bool drawn() const { return drawn_; }

  double frameMeanMs() const {
    return frameCount_ > 0 ? frameTotalMs_ / static_cast<double>(frameCount_) : 0.0;
  }

  void leaving() {
    if (left_) return;
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    app_->step(0.0f);  // closes the window: the quit routine, then quit() below
    left_ = true;
  }

 private:
  static constexpr std::uint64_t kSeed = 5489u;  // the desktop's default

  bool openGame(std::string* error) {
    candyworks_files_restore(kDataDir, kFilePrefix);
    const std::filesystem::path dataDir = kDataDir;

    app::AssemblyParts parts{store_, clock_, dataDir, {}, platform::ads::HouseAdSettings{}, kSeed, {}};
    parts.connection.serviceUrl = web::pageOrigin();
    parts.connection.outboxFile = dataDir / kOutboxFileName;
    // Offline the game plays on: the record is read from the save still waiting for the network
    // (or, with none waiting, from the copy the page keeps of the last one seen, see
    // web/candyworks-lib.js), and the saves land once the network is back, oldest first.
    parts.connection.retry.answerReadsFromUnlandedWrites = true;
    game_ = app::GameAssembly::open(std::move(parts), error);
    if (!game_) return false;
    engine_ = &game_->engine();
    connection_ = &game_->connection();
    auth_ = &game_->auth();
    ads_ = &game_->ads();
    return true;
  }

  bool openWindow(std::string* error) {
    frontend::WindowHost host;
    host.engine = engine_;
    host.frame = [this](float dt) { game_->frame(dt); };
    host.quit = [this] { quit(); };
    host.ads = ads_;
    frontend::WindowOptions window;
    window.width = 390;  // the page's CSS sizes the canvas; these count only until it does
    window.height = 844;
    window.sound = false;  // opened in a step of its own
    app_ = frontend::WindowApp::open(std::move(host), window, error);
    if (!app_) return false;
    app_->setSafeInsets(insets_);
    return true;
  }

  void quit() {
    engine_->applicationQuit();
    // Sends every write due now; the browser keeps a keepalive request going after the page has
    // gone. Nothing here can wait for the answers, so the writes stay in the outbox as well, and
    // the next visit sends again whatever is still there (a write replaces the whole record, so
    // a second copy of one that did land changes nothing).
    connection_->flush(std::chrono::milliseconds(0));
    connection_->pump();
    keepFiles();
  }

  void reportBacklog() {
    const auto pending = static_cast<int>(connection_->pendingCount());
    if (pending == backlog_) return;
    backlog_ = pending;
    candyworks_cloud_backlog(pending);
  }

  void keepFiles() {
    lastKept_ = emscripten_get_now();
    std::string error;
    if (!connection_->keepPendingWrites(&error)) std::cerr << "cloud outbox: " << error << '\n';
    if (candyworks_files_save(kDataDir, kFilePrefix) == 0 && !storageFullReported_) {
      storageFullReported_ = true;
      std::cerr << "the browser's storage is full: the sign-in and unsent saves may not survive a reload\n";
    }
  }

  web::BrowserKeyValueStore store_;
  platform::SystemWallClock clock_;
  std::unique_ptr<app::GameAssembly> game_;
  // Parts of the game the page's life cycle and the probe reach, owned by game_.
  engine::Engine* engine_ = nullptr;
  platform::cloud::Connection* connection_ = nullptr;
  platform::cloud::Auth* auth_ = nullptr;
  platform::ads::HouseAdNetwork* ads_ = nullptr;
  std::unique_ptr<frontend::WindowApp> app_;
  std::uint64_t frames_ = 0;
  // Time spent in the game's frame and its drawing, since the last fillField (for benchmarks).
  double frameTotalMs_ = 0;
  double frameWorstMs_ = 0;
  std::uint64_t frameCount_ = 0;
  double last_ = 0;
  double lastKept_ = 0;
  int backlog_ = -1;             // the cloud's backlog as the page was last told
  frontend::SafeInsets insets_;  // the page's, as last told
  bool started_ = false;
  bool drawn_ = false;
  bool left_ = false;
  bool storageFullReported_ = false;
};

// Lives as long as the page; the browser never returns from it. The page's calls reach it once it
// has started (the probe once its first screen is drawn), all but the safe-area insets, which it
// keeps for its window.
WebGame* theGame = nullptr;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void candyworks_page_hidden(int hidden) {
  if (theGame != nullptr && theGame->started()) theGame->pageHidden(hidden != 0);
}

// The page's safe-area insets in CSS pixels (candyworks-lib.js reads them from the page's CSS).
extern "C" EMSCRIPTEN_KEEPALIVE void candyworks_safe_insets(int top, int right, int bottom, int left) {
  if (theGame != nullptr) theGame->safeInsets({top, right, bottom, left});
}

// The probe as JSON text, malloc'd: the caller frees it.
extern "C" EMSCRIPTEN_KEEPALIVE char* candyworks_probe() {
  const std::string text =
      theGame != nullptr && theGame->drawn() ? theGame->probe().dump() : std::string("null");
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

extern "C" EMSCRIPTEN_KEEPALIVE int candyworks_bench_fill(int count) {
  return theGame != nullptr && theGame->started() ? theGame->fillField(count) : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void candyworks_network_back() {
  if (theGame != nullptr && theGame->started()) theGame->networkBack();
}

extern "C" EMSCRIPTEN_KEEPALIVE void candyworks_page_leaving() {
  if (theGame != nullptr && theGame->started()) theGame->leaving();
}

namespace {

// One step of the start (see WebGame::startStep), then the next in a task of its own; the main
// loop once the last has run. A failure ends the start with its reason on the console.
void startStep(void* step) {
  const int index = static_cast<int>(reinterpret_cast<std::intptr_t>(step));
  std::string error;
  bool done = false;
  try {
    if (!theGame->startStep(index, &done, &error)) {
      std::cerr << "candyworks: " << error << '\n';
      return;
    }
  } catch (const std::exception& e) {  // a programmer's fault, such as a button bound to nothing
    std::cerr << "candyworks: " << e.what() << '\n';
    return;
  }
  if (!done) {
    emscripten_set_immediate(startStep, reinterpret_cast<void*>(static_cast<std::intptr_t>(index + 1)));
    return;
  }
  emscripten_set_main_loop([] { theGame->frame(); }, 0, false);
}

}  // namespace

int main() {
  theGame = new WebGame;
  // The module has just been instantiated: the start begins in a task of its own.
  emscripten_set_immediate(startStep, nullptr);
  return 0;
}
