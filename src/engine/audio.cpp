/*
 * Keeps the mixer's named levels and turns each Sound's play and stop into an event in the
 * engine's audio log, with no sound made here.
 */
#include "engine/audio.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/scene.h"

namespace engine {

AudioMixer::AudioMixer() {
  parameters_.emplace(kMusicGroup, 0.0f);
  parameters_.emplace(kSoundFxGroup, 0.0f);
}

bool AudioMixer::setFloat(std::string_view name, float value) {
  auto it = parameters_.find(name);
  if (it == parameters_.end() || !std::isfinite(value)) {
    return false;
  }
  it->second = value;
  return true;
}

std::optional<float> AudioMixer::getFloat(std::string_view name) const {
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    return std::nullopt;
  }
  return it->second;
}

void AudioMixer::exposeParameter(std::string name, float initial) {
  parameters_.emplace(std::move(name), initial);
}

float AudioMixer::groupVolume(std::string_view group) const {
  return getFloat(group).value_or(0.0f);
}

void Sound::play() {
  ++playCount_;
  scene().engine().audio().record({clip, group, gameObject().name(), loop, false, volume});
  if (loop) {
    loopPlaying_ = true;
  }
}

void Sound::stop() {
  // This also keeps a detach from logging a stop for one-shots and for loops already stopped.
  if (!loopPlaying_) {
    return;
  }
  loopPlaying_ = false;
  // The loop flag is written as true rather than read from the field, which may have changed since
  // play().
  scene().engine().audio().record({clip, group, gameObject().name(), true, true, volume});
}

void Sound::onDetach() {
  stop();
}

std::unique_ptr<Component> Sound::clone() const {
  // Built afresh rather than copied, so the copy does not inherit loopPlaying_ and log a stop for
  // a loop it never started.
  auto copy = std::make_unique<Sound>(clip, group, loop);
  copy->volume = volume;
  return copy;
}

}  // namespace engine
