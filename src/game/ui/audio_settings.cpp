/*
 * Keeps one audio channel's flag, tick mark, mixer level and stored value in step. The scene start
 * reads the store and returns the flag; the toggle works the other way, from the flag out to the
 * rest.
 */
#include "game/ui/audio_settings.h"

#include "engine/audio.h"
#include "engine/game_object.h"

namespace game {

namespace {

void showTick(engine::GameObject* tick, bool on) {
  if (tick != nullptr) {
    tick->setActive(on);
  }
}

void setParameter(engine::AudioMixer* mixer, std::string_view parameter, bool on) {
  if (mixer != nullptr) {
    mixer->setFloat(parameter, on ? kAudioOnDecibels : kAudioOffDecibels);
  }
}

}  // namespace

bool applyStoredAudioSetting(const AudioChannel& channel, const platform::KeyValueStore& store,
                             engine::AudioMixer* mixer, engine::GameObject* tick) {
  const bool on = readFlag(store, channel.key);
  showTick(tick, on);
  if (!on) {
    setParameter(mixer, channel.parameter, false);
  }
  return on;
}

void toggleAudioSetting(const AudioChannel& channel, platform::KeyValueStore& store,
                        engine::AudioMixer* mixer, engine::GameObject* tick, bool& enabled) {
  // The flag flips first because the three steps below all copy it: true becomes false, so the
  // tick hides, the parameter goes to -80 dB and off is stored.
  enabled = !enabled;
  showTick(tick, enabled);
  setParameter(mixer, channel.parameter, enabled);
  writeFlag(store, channel.key, enabled);
}

void forceAudioSettingOn(const AudioChannel& channel, platform::KeyValueStore& store,
                         engine::GameObject* tick, bool& enabled) {
  enabled = true;
  showTick(tick, true);
  writeFlag(store, channel.key, true);
}

}  // namespace game
