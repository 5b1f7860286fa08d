#pragma once
// The desktop game: a resizable portrait window that runs the session's frames, draws each one,
// routes mouse and touch to the engine, plays the sounds and follows the application life cycle
// (minimised or unfocused -> paused, back -> resumed, closed -> the quit routine).
//
// The front end knows the engine and SDL, not the session: the host hands in what to call.

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "frontend/audio_output.h"
#include "frontend/frame_painter.h"
#include "frontend/pointer_router.h"
#include "frontend/portrait_fit.h"
#include "frontend/sdl_context.h"
#include "platform/ads/house_ad_network.h"

namespace frontend {

struct WindowHost {
  engine::Engine* engine = nullptr;
  std::function<void(float dt)> frame;           // one game frame (ads countdown, engine, clocks)
  std::function<void()> quit;                    // the quit routine and the bounded cloud flush
  platform::ads::HouseAdNetwork* ads = nullptr;  // the ad drawn over the game, if any
};

struct WindowOptions {
  int width = 540;  // window points; the drawable may have more pixels on high-DPI screens
  int height = 960;
  std::string title = "Candyworks";
  bool sound = true;
};

class WindowApp {
 public:
  // Null, with a one-line reason in *error (which may be null), when no window can be opened (no
  // display, no renderer).
  static std::unique_ptr<WindowApp> open(WindowHost host, WindowOptions options, std::string* error);
  ~WindowApp();
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;

  // Runs until the window is closed; returns the process exit code.
  int run();
  // One pass of the loop: events, a frame of `dt` seconds (unless minimised), the drawing.
  // False once the window has been closed (the quit routine has run).
  bool step(float dt);

  // The device's safe-area insets in window points (a phone's notch, rounded corners and home
  // bar): the game's screen keeps clear of them and the backdrop fills them. Zero by default.
  void setSafeInsets(SafeInsets points);
  // Where the game's screen shows in the drawable (drawable pixels from the top left).
  PortraitArea gameArea() const { return area_; }

  SDL_Window* window() const { return window_; }
  bool paused() const { return paused_; }
  const AudioOutput* audio() const { return audio_.get(); }
  // Opens the sound, where the window was opened without it (a page opens it in a step of its
  // own, to keep each step short); nothing once it is open.
  void openSound();
  // Fills the painter's caches for the next frame for no longer than `millis`, showing nothing
  // (see FramePainter::prefill); true once that frame will only copy.
  bool prefill(double millis);

 private:
  WindowApp(std::unique_ptr<SdlContext> sdl, WindowHost host, WindowOptions options);
  bool start(std::string* error);  // the window, the renderer, the painter and the sound

  void handle(const SDL_Event& event);
  void setPaused(bool paused);
  void syncScreenSize();
  FrameView view() const;                                // what the next frame draws besides the scene
  engine::Vec2 fromWindow(float x, float y) const;       // window points -> engine pixels (y up)
  engine::Vec2 fromDrawable(float x, float y) const;     // drawable pixels (y down) -> engine pixels
  bool adTap(engine::Vec2 p, bool down);                 // true when an ad took the tap
  void openDestination(const std::string& destination);  // where an ad's call to action leads
  void close();

  std::unique_ptr<SdlContext> sdl_;  // declared first: it outlives the window and the renderer
  WindowHost host_;
  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<FramePainter> painter_;
  std::unique_ptr<AudioOutput> audio_;
  PointerRouter router_;
  int drawableW_ = 0, drawableH_ = 0;
  PortraitArea area_;       // where the game shows in the drawable
  SafeInsets insetPoints_;  // as the host gave them, in window points
  SafeInsets insets_;       // the same in drawable pixels
  bool paused_ = false;
  bool minimised_ = false;
  bool closed_ = false;
  int adDownArea_ = 0;  // HouseAdTap of the press while an ad is up
  double seconds_ = 0;
};

}  // namespace frontend
