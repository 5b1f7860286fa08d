#pragma once
// Named animation states, each a clip of keyframed changes of local position, rotation (Euler
// degrees) or scale, on the animator's own object or on a descendant named by a path of child
// names or indexes relative to it ("" = the object itself, "1" = its second child, "Lid").
// play(state) records the state at once (currentState()) and, if a clip of that name exists,
// runs it from its start over game time. Animators advance right after the behaviour updates of
// a frame. Positions on UI objects (with a RectTransform) move the anchoredPosition x and y.
// A clip that is not looping holds its last key when it ends. Clips are scene content.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

enum class AnimatedProperty { LocalPosition, LocalEulerAngles, LocalScale };

struct Keyframe {
  float time = 0.0f;  // seconds from the clip's start
  Vec3 value;
};

struct AnimationTrack {
  std::string target;  // path relative to the animator's object; "" = itself
  AnimatedProperty property = AnimatedProperty::LocalPosition;
  std::vector<Keyframe> keys;  // sorted by time; values between keys are interpolated linearly
};

struct AnimationClip {
  std::string name;
  std::vector<AnimationTrack> tracks;
  bool loop = false;
  // Length of the clip; the last key's time.
  float length() const;
};

class Animator : public Component {
 public:
  Animator() : Component(Kind::animator) {}

  void addClip(AnimationClip clip);
  const AnimationClip* clip(std::string_view name) const;
  bool hasState(std::string_view name) const { return clip(name) != nullptr; }
  const std::vector<AnimationClip>& clips() const { return clips_; }

  // Records `state` as current and starts its clip (if any) from its beginning; the first keys
  // are applied at once.
  void play(std::string_view state);
  const std::string& currentState() const { return state_; }
  // Seconds since the current state started.
  float stateTime() const { return stateTime_; }
  // True while a non-looping clip has not reached its end (or any looping clip runs).
  bool isPlaying() const;
  // How many times play() was called (lets tests and tools see a replay of the same state).
  int playCount() const { return playCount_; }

  // Advances the clip by dt; the engine calls this once per frame.
  void advance(float dt);

  std::unique_ptr<Component> clone() const override { return std::make_unique<Animator>(*this); }
  const char* typeName() const override { return "Animator"; }

 private:
  void apply();
  std::vector<AnimationClip> clips_;
  std::string state_;
  int playing_ = -1;  // index into clips_, -1 when the state has no clip
  float stateTime_ = 0.0f;
  int playCount_ = 0;
};

}  // namespace engine
