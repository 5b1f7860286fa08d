#pragma once
// The two audio settings every scene controller carries: music and sound effects, each on or off.
// On is the mixer parameter at 0 dB (the group plays unchanged), off is -80 dB (silent). The choice
// lives in the controller's flag, is shown by a tick mark, and is kept in the local store (1 on,
// 0 off) so the next scene and the next run start the same way.
//
// The helpers work on the controller's own fields, handed in by reference, so the menu, game and
// tutorial controllers keep their fields as they are and share only the rules. A missing mixer or
// tick (scene content without one) is skipped rather than treated as an error.

#include <string_view>

#include "game/persistence/local_keys.h"
#include "platform/key_value_store.h"

namespace engine {
class AudioMixer;
class GameObject;
}  // namespace engine

namespace game {

// One audio setting: the mixer parameter it drives and the local key it is remembered under.
struct AudioChannel {
  std::string_view parameter;  // "Music" or "SoundFX"
  std::string_view key;        // "musicEnabled" or "soundEnabled"
};

inline constexpr AudioChannel kMusicChannel{"Music", localkeys::kMusicEnabled};
inline constexpr AudioChannel kSoundChannel{"SoundFX", localkeys::kSoundEnabled};

inline constexpr float kAudioOnDecibels = 0.0f;
inline constexpr float kAudioOffDecibels = -80.0f;

// Scene start: reads the stored setting (absent counts as on, any value but 1 as off), shows the
// tick exactly when it is on, and silences the parameter when it is off. A setting that is on
// leaves the parameter as it is, so a mixer that carries over from the previous scene keeps its
// value. Answers the flag for the controller to store.
bool applyStoredAudioSetting(const AudioChannel& channel, const platform::KeyValueStore& store,
                             engine::AudioMixer* mixer, engine::GameObject* tick);

// The toggle button: flips `enabled`, shows or hides the tick to match, then sets the parameter
// to 0 or -80 dB and stores 1 or 0.
void toggleAudioSetting(const AudioChannel& channel, platform::KeyValueStore& store,
                        engine::AudioMixer* mixer, engine::GameObject* tick, bool& enabled);

// Turns the setting on in the flag, the tick and the store without touching the mixer (the menu's
// first run, before any user is signed in).
void forceAudioSettingOn(const AudioChannel& channel, platform::KeyValueStore& store,
                         engine::GameObject* tick, bool& enabled);

}  // namespace game
