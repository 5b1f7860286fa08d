/*
 * Plays keyframed clips on a tree of objects. play() picks a clip by name and rewinds it,
 * advance() moves the clock, and both pose the objects through apply(), which looks up each
 * track's target afresh, samples its keys and writes the value. addClip() sorts the keys first,
 * because sampling and length() both rely on time order.
 */
#include "engine/animator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/game_object.h"
#include "engine/rect_transform.h"

namespace engine {
namespace {

// Walks one path segment per turn: "Lid/0" is the first child of the child Lid. A segment counts
// as an index only if it is digits throughout, so "2b" is looked up as a name. The result is null
// once a step finds nothing.
GameObject* resolve(GameObject& root, std::string_view path) {
  GameObject* current = &root;
  while (current && !path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    std::size_t index = 0;
    const auto [ptr, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    if (ec == std::errc{} && ptr == segment.data() + segment.size()) {
      current = current->child(index);
    } else {
      current = current->findChild(segment);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return current;
}

// Needs at least one key; apply() skips tracks that have none.
Vec3 sample(const std::vector<Keyframe>& keys, float t) {
  if (t <= keys.front().time) {
    return keys.front().value;
  }
  if (t >= keys.back().time) {
    return keys.back().value;
  }
  // t lies strictly between the end keys here, so next is never begin() or end(). With keys at 1 s
  // and 3 s, t = 1.5 gives f = 0.5 / 2 = 0.25.
  auto next =
      std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
  auto prev = next - 1;
  const float span = next->time - prev->time;
  const float f = span > 0.0f ? (t - prev->time) / span : 1.0f;
  return lerp(prev->value, next->value, f);
}

}  // namespace

float AnimationClip::length() const {
  float len = 0.0f;
  for (const auto& track : tracks) {
    if (!track.keys.empty()) {
      len = std::max(len, track.keys.back().time);
    }
  }
  return len;
}

void Animator::addClip(AnimationClip clip) {
  for (auto& track : clip.tracks) {
    // Stable, so keys that share a time keep their given order and can form a jump.
    std::stable_sort(track.keys.begin(), track.keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  }
  for (auto& existing : clips_) {
    if (existing.name == clip.name) {
      // Replaced in place, so playing_ stays a valid index.
      existing = std::move(clip);
      return;
    }
  }
  clips_.push_back(std::move(clip));
}

const AnimationClip* Animator::clip(std::string_view name) const {
  for (const auto& c : clips_) {
    if (c.name == name) {
      return &c;
    }
  }
  return nullptr;
}

void Animator::play(std::string_view state) {
  state_ = std::string(state);
  ++playCount_;
  stateTime_ = 0.0f;
  playing_ = -1;
  for (std::size_t i = 0; i < clips_.size(); ++i) {
    if (clips_[i].name == state) {
      playing_ = static_cast<int>(i);
    }
  }
  apply();
}

bool Animator::isPlaying() const {
  if (playing_ < 0) {
    return false;
  }
  const AnimationClip& c = clips_[static_cast<std::size_t>(playing_)];
  return c.loop || stateTime_ < c.length();
}

void Animator::advance(float dt) {
  if (playing_ < 0) {
    return;
  }
  const AnimationClip& c = clips_[static_cast<std::size_t>(playing_)];
  // Past the end of a clip that holds its last key, nothing changes any more.
  if (!c.loop && stateTime_ >= c.length()) {
    stateTime_ += dt;
    return;
  }
  // The step that crosses the end still applies, which is what lands a non-looping clip on its
  // last key.
  stateTime_ += dt;
  apply();
}

void Animator::apply() {
  if (playing_ < 0) {
    return;
  }
  const AnimationClip& c = clips_[static_cast<std::size_t>(playing_)];
  const float len = c.length();
  // A 2 s loop at 5 s is sampled at 1 s; the length check avoids fmod by zero, which gives NaN.
  const float t = (c.loop && len > 0.0f) ? std::fmod(stateTime_, len) : stateTime_;
  for (const auto& track : c.tracks) {
    if (track.keys.empty()) {
      continue;
    }
    GameObject* target = resolve(gameObject(), track.target);
    if (!target) {
      continue;
    }
    const Vec3 v = sample(track.keys, t);
    switch (track.property) {
      case AnimatedProperty::LocalPosition:
        if (auto* rt = target->getComponent<RectTransform>()) {
          rt->anchoredPosition = {v.x, v.y};
        } else {
          target->setLocalPosition(v);
        }
        break;
      case AnimatedProperty::LocalEulerAngles:
        target->setLocalEulerAngles(v);
        break;
      case AnimatedProperty::LocalScale:
        target->setLocalScale(v);
        break;
    }
  }
}

}  // namespace engine
