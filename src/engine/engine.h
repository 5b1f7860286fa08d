#pragma once
// The runtime: owns the services (time, input, random, audio, log, URL opener, screen size) and
// the scene manager, and runs frames. Drawing is the front end's.
//
// Engine::frame(dt), in this exact order:
//   1. time advances by dt (negative or non-finite dt counts as 0), input snapshot
//   2. fixed-length physics step(s) of the current scene, each after the behaviours' fixedUpdate()s,
//      delivering collision-begin events
//   3. behaviour start()s due, then update()s in depth-first tree order; then animators advance
//   4. coroutines whose wait has elapsed
//   5. end-of-frame destruction (requested this frame, delayed ones now due)
//   6. scene switch, if a load was requested
// The engine starts with an empty scene named "" so tests can use scene() at once.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/behaviour.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/collider.h"
#include "engine/collision.h"
#include "engine/game_object.h"
#include "engine/game_time.h"
#include "engine/input.h"
#include "engine/log_sink.h"
#include "engine/random.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/routine.h"
#include "engine/scene.h"
#include "engine/scene_manager.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "engine/url_opener.h"

namespace engine {

class Engine {
 public:
  explicit Engine(std::uint64_t seed = 5489u);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void frame(float dt);
  bool inFrame() const { return inFrame_; }

  Scene& scene() { return scenes_->current(); }
  SceneManager& scenes() { return *scenes_; }
  // Shortcuts for scenes().
  bool loadScene(std::string_view name) { return scenes_->loadScene(name); }
  Scene* loadSceneNow(std::string_view name) { return scenes_->loadSceneNow(name); }

  const Time& time() const { return time_; }
  Input& input() { return input_; }
  Random& random() { return random_; }
  Audio& audio() { return audio_; }
  AudioMixer& mixer() { return audio_.mixer(); }
  LogSink& log() { return log_; }
  RecordingUrlOpener& urls() { return urls_; }

  // Screen size in pixels; applied to the current scene's camera and to every scene loaded later.
  void setScreenSize(int width, int height);
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }

  // Application life cycle, forwarded to the current scene's behaviours.
  void applicationPause(bool paused);
  void applicationQuit();

 private:
  Time time_;
  Input input_;
  Random random_;
  Audio audio_;
  LogSink log_;
  RecordingUrlOpener urls_;
  int screenWidth_ = 540;
  int screenHeight_ = 960;
  bool inFrame_ = false;
  std::unique_ptr<SceneManager> scenes_;
};

}  // namespace engine
