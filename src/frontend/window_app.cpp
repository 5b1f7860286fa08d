/*
 * Runs the game in an SDL window. Opening creates the SDL context, window, renderer and painter in
 * that order; run() then repeats step(), which handles the waiting events, runs the host's frame,
 * updates the sound and presents the picture. Presses and releases become engine pixels and are
 * offered to an ad on screen before the router acts on them. That conversion relies on the
 * drawable size and game area that syncScreenSize() keeps, so it must run after each change of
 * size or insets.
 */
#include "frontend/window_app.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frontend/house_ad_overlay.h"

namespace frontend {
namespace {

constexpr float kMaxFrameSeconds = 0.25f;  // after a stall the game catches up no more than this
constexpr Uint32 kFrameMillis = 16;

// Returns false so that a failing start() can report and leave in one statement.
bool noWindow(std::string* error, const std::string& reason) {
  if (error != nullptr) {
    *error = reason;
  }
  return false;
}

}  // namespace

std::unique_ptr<WindowApp> WindowApp::open(WindowHost host, WindowOptions options, std::string* error) {
  std::unique_ptr<SdlContext> sdl = SdlContext::start(SdlContext::Need::Video, error);
  if (!sdl) {
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it. If start() fails, the
  // destructor cleans up whatever was already created.
  std::unique_ptr<WindowApp> app(new WindowApp(std::move(sdl), std::move(host), std::move(options)));
  if (!app->start(error)) {
    return nullptr;
  }
  return app;
}

// The router binds to the engine through the host_ member, since the parameter has been moved from
// by then. This needs host_ declared before router_, and a host whose engine is not null.
WindowApp::WindowApp(std::unique_ptr<SdlContext> sdl, WindowHost host, WindowOptions options)
    : sdl_(std::move(sdl)), host_(std::move(host)), options_(std::move(options)), router_(*host_.engine) {}

bool WindowApp::start(std::string* error) {
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  window_ =
      SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options_.width,
                       options_.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    return noWindow(error, std::string("no window: ") + SDL_GetError());
  }
  SDL_SetWindowMinimumSize(window_, 240, 400);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) {
    // Without an accelerated renderer the game still runs on the software one, which is not asked
    // for vsync; the delay in run() then sets the pace.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr) {
    return noWindow(error, std::string("no renderer: ") + SDL_GetError());
  }
  painter_ = std::make_unique<FramePainter>(renderer_);
  if (options_.sound) {
    openSound();
  }
  // The engine must know its screen size before the first frame is run or drawn.
  syncScreenSize();
  return true;
}

void WindowApp::openSound() {
  // A second call would otherwise replace the output and register another press callback.
  if (audio_) {
    return;
  }
  audio_ = std::make_unique<AudioOutput>(*host_.engine);
  router_.onPress([this] { audio_->tap(); });
}

WindowApp::~WindowApp() {
  // The painter draws with the renderer and the renderer belongs to the window, so they go in that
  // order. The SDL context follows as a member, after this body.
  audio_.reset();
  painter_.reset();
  if (renderer_ != nullptr) {
    SDL_DestroyRenderer(renderer_);
  }
  if (window_ != nullptr) {
    SDL_DestroyWindow(window_);
  }
}

void WindowApp::setSafeInsets(SafeInsets points) {
  insetPoints_ = points;
  syncScreenSize();
}

void WindowApp::syncScreenSize() {
  SDL_GetRendererOutputSize(renderer_, &drawableW_, &drawableH_);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // Drawable pixels per window point: a 540 point window with a 1080 pixel drawable gives 2, so an
  // inset of 44 points becomes 88 pixels. A zero window size falls back to 1 rather than dividing
  // by zero.
  const double sx = w > 0 ? static_cast<double>(drawableW_) / w : 1.0;
  const double sy = h > 0 ? static_cast<double>(drawableH_) / h : 1.0;
  const auto px = [](int points, double scale) { return static_cast<int>(std::lround(points * scale)); };
  insets_ = {px(insetPoints_.top, sy), px(insetPoints_.right, sx), px(insetPoints_.bottom, sy),
             px(insetPoints_.left, sx)};
  area_ = frontend::gameArea(drawableW_, drawableH_, insets_);
  // With an empty area the engine keeps its last usable screen size.
  if (area_.w > 0 && area_.h > 0) {
    host_.engine->setScreenSize(area_.w, area_.h);
  }
}

engine::Vec2 WindowApp::fromWindow(float x, float y) const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const float sx = w > 0 ? static_cast<float>(drawableW_) / static_cast<float>(w) : 1.0f;
  const float sy = h > 0 ? static_cast<float>(drawableH_) / static_cast<float>(h) : 1.0f;
  return fromDrawable(x * sx, y * sy);
}

// Moves the origin to the bottom left of the game area and flips y. With an area at (100, 0) that
// is 960 high, drawable point (150, 10) becomes (50, 950).
engine::Vec2 WindowApp::fromDrawable(float x, float y) const {
  return {x - static_cast<float>(area_.x), static_cast<float>(area_.y + area_.h) - y};
}

void WindowApp::setPaused(bool paused) {
  // Several events can report one change, such as minimising and losing focus; the engine hears
  // only of real changes.
  if (paused == paused_) {
    return;
  }
  paused_ = paused;
  if (paused) {
    router_.cancel();
  }
  host_.engine->applicationPause(paused);
}

void WindowApp::close() {
  if (closed_) {
    return;
  }
  // Set before the quit routine runs, so a second close event or a nested call cannot run it
  // twice.
  closed_ = true;
  if (host_.quit) {
    host_.quit();
  }
}

// Press and release both come through here. The press only remembers which part of the ad it hit;
// the release acts if it lands on the same part, so sliding off cancels the tap. While an ad is up
// this returns true even for a miss, which keeps the tap from the game beneath.
bool WindowApp::adTap(engine::Vec2 p, bool down) {
  if (host_.ads == nullptr) {
    return false;
  }
  const auto ad = host_.ads->onScreen();
  if (!ad) {
    // Forgets a press on an ad that has since gone, so it cannot pair with a release on a later
    // one.
    adDownArea_ = 0;
    return false;
  }
  // The ad covers the portrait area, as the scene does; `p` is in its pixels, y up.
  const HouseAdLayout layout = houseAdLayout(static_cast<float>(area_.w), static_cast<float>(area_.h));
  const HouseAdTap tap = hitHouseAd(layout, {p.x, static_cast<float>(area_.h) - p.y});
  if (down) {
    adDownArea_ = static_cast<int>(tap);
    return true;
  }
  if (static_cast<int>(tap) == adDownArea_) {
    if (tap == HouseAdTap::Close) {
      host_.ads->closeOnScreen();
    } else if (tap == HouseAdTap::Action) {
      // On an interstitial the action leads to its destination, provided the network accepts the
      // click. On other kinds it closes the ad, and does nothing until the reward is earned.
      if (ad->kind == platform::ads::AdKind::Interstitial) {
        if (host_.ads->clickOnScreen()) {
          openDestination(ad->destination);
        }
      } else if (ad->rewardEarned) {
        host_.ads->closeOnScreen();
      }
    }
  }
  adDownArea_ = 0;
  return true;
}

void WindowApp::openDestination(const std::string& destination) {
  if (destination.empty()) {
    return;  // the screen under the ad was what it promoted
  }
  // As the player's own tap on that button would, if the scene shows it and it can be pressed.
  engine::GameObject* target = host_.engine->scene().find(destination);
  auto* button = target != nullptr ? target->getComponent<engine::Button>() : nullptr;
  // The order matters: press() runs only on a pressable button, and the tap sounds only if the
  // press succeeded.
  if (button != nullptr && button->pressable() && button->press() && audio_) {
    audio_->tap();
  }
}

void WindowApp::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      close();
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      setPaused(true);
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      setPaused(false);
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          // Kept apart from the pause: a window that merely lost focus is paused but still drawn,
          // while a minimised one skips its frames.
          minimised_ = true;
          setPaused(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          setPaused(true);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          minimised_ = false;
          [[fallthrough]];
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // Focus alone does not resume a window that is still minimised; restoring or showing it
          // clears the flag first.
          if (!minimised_) {
            setPaused(false);
          }
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          syncScreenSize();
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      // SDL also reports touches as mouse events. The finger events below handle those, so taking
      // both would count one tap twice.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) {
        break;
      }
      if (!adTap(fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), true)) {
        router_.mouseDown(fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) {
        break;
      }
      {
        // A release ends the press wherever it lands: an ad that came up while the button was held
        // (a candy game ending under the finger) takes the tap, not the release.
        const engine::Vec2 p = fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        router_.mouseUp(p, !adTap(p, false));
        break;
      }
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) {
        break;
      }
      router_.mouseMove(fromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // SDL gives finger positions as fractions of the window, so they scale straight to the
      // drawable: 0.5 across 1080 pixels is 540.
      const engine::Vec2 p = fromDrawable(e.tfinger.x * static_cast<float>(drawableW_),
                                          e.tfinger.y * static_cast<float>(drawableH_));
      if (e.type == SDL_FINGERDOWN) {
        if (!adTap(p, true)) {
          router_.fingerDown(e.tfinger.fingerId, p);
        }
      } else if (e.type == SDL_FINGERUP) {
        router_.fingerUp(e.tfinger.fingerId, p, !adTap(p, false));
      } else {
        router_.fingerMove(e.tfinger.fingerId, p);
      }
      break;
    }
    default:
      break;
  }
}

bool WindowApp::step(float dt) {
  SDL_Event e;
  // Closing stops the loop at once, leaving later events in the queue unhandled.
  while (!closed_ && SDL_PollEvent(&e)) {
    handle(e);
  }
  if (closed_) {
    return false;
  }
  if (minimised_) {
    return true;  // nothing to see; the game waits until it is back
  }
  seconds_ += static_cast<double>(dt);
  if (host_.frame) {
    // The host's frame runs before the sound and the drawing, so both follow the state it leaves.
    host_.frame(dt);
  }
  if (audio_) {
    audio_->update();
  }
  painter_->draw(host_.engine->scene(), view());
  SDL_RenderPresent(renderer_);
  return true;
}

bool WindowApp::prefill(double millis) {
  // Uses the same view as step(), though its clock has not yet advanced by the next frame's dt.
  return painter_->prefill(host_.engine->scene(), view(), millis);
}

FrameView WindowApp::view() const {
  FrameView view;
  view.scene.pressedObject = router_.pressedObject();
  view.scene.seconds = seconds_;
  view.scene.insets = insets_;
  if (host_.ads != nullptr) {
    view.ad = host_.ads->onScreen();
  }
  return view;
}

int WindowApp::run() {
  Uint64 last = SDL_GetPerformanceCounter();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  for (;;) {
    const Uint64 now = SDL_GetPerformanceCounter();
    // Measured from one pass's start to the next, so it includes the drawing and the delay. A
    // stall of 3 seconds counts as 0.25.
    const float dt =
        std::clamp(static_cast<float>(static_cast<double>(now - last) / frequency), 0.0f, kMaxFrameSeconds);
    last = now;
    if (!step(dt)) {
      return 0;
    }
    // Whole milliseconds used by this pass: after 5 the delay is 11, and from 16 on there is none,
    // so the unsigned subtraction below cannot wrap.
    const Uint64 spent = (SDL_GetPerformanceCounter() - now) * 1000 / SDL_GetPerformanceFrequency();
    if (minimised_) {
      // Sleeps until an event arrives or 100 ms pass. The null pointer leaves the event queued for
      // the next step() to handle.
      SDL_WaitEventTimeout(nullptr, 100);
    } else if (spent < kFrameMillis) {
      SDL_Delay(
          static_cast<Uint32>(kFrameMillis - spent));  // vsync may already have waited; this caps busy loops
    }
  }
}

}  // namespace frontend
