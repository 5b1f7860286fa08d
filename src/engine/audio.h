#pragma once
// The audio model, observable without a device. Sounds are named clips (the front end synthesises
// what each name sounds like) played through a mixer group: "Music" or "SoundFX". The mixer has
// named float parameters in decibels; the engine exposes "Music" and "SoundFX" at 0 dB, each the
// volume of the group of the same name (-80 dB is silent). The mixer is engine-wide and keeps its
// values across scene switches, like a mixer asset would.
//
// Every play and stop is appended to Audio::events(): the front end reads it to make sound, the
// automation driver to list what played (each with its own cursor, see event_log.h). Sounds are
// recorded whatever the volume; whether a muted group is heard is the mixer's business.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/event_log.h"

namespace engine {

inline constexpr const char* kMusicGroup = "Music";
inline constexpr const char* kSoundFxGroup = "SoundFX";
inline constexpr float kSilentDecibels = -80.0f;

class AudioMixer {
 public:
  AudioMixer();

  // Sets an exposed parameter; answers false (and changes nothing) for an unknown name or a
  // non-finite value.
  bool setFloat(std::string_view name, float value);
  // The parameter's value, or nothing for an unknown name.
  std::optional<float> getFloat(std::string_view name) const;
  // Adds a parameter (or keeps an existing one's value).
  void exposeParameter(std::string name, float initial);
  const std::map<std::string, float, std::less<>>& parameters() const { return parameters_; }
  // Volume of a group in decibels: the parameter of the group's name, 0 if there is none.
  float groupVolume(std::string_view group) const;

 private:
  std::map<std::string, float, std::less<>> parameters_;
};

struct SoundEvent {
  std::string clip;
  std::string group;   // "Music" or "SoundFX"
  std::string object;  // name of the object whose Sound played it
  bool loop = false;
  bool stop = false;    // a looping sound was stopped (or its object left)
  float volume = 1.0f;  // the Sound's own volume factor 0..1
};

class Audio {
 public:
  AudioMixer& mixer() { return mixer_; }
  const AudioMixer& mixer() const { return mixer_; }
  EventLog<SoundEvent>& events() { return events_; }
  const EventLog<SoundEvent>& events() const { return events_; }
  void record(SoundEvent event) { events_.append(std::move(event)); }

 private:
  AudioMixer mixer_;
  EventLog<SoundEvent> events_;
};

// A sound on a scene object (the game's ScoreSound, CoinSound...). play() needs the object to be
// in a scene of a running Engine; it plays whether or not the object is active.
class Sound : public Component {
 public:
  Sound() = default;
  explicit Sound(std::string clipName, std::string groupName = kSoundFxGroup, bool looping = false)
      : clip(std::move(clipName)), group(std::move(groupName)), loop(looping) {}

  std::string clip;
  std::string group = kSoundFxGroup;
  bool loop = false;
  float volume = 1.0f;

  void play();
  // Stops a looping sound (one-shots are fire-and-forget).
  void stop();
  bool looping() const { return loopPlaying_; }
  int playCount() const { return playCount_; }

  std::unique_ptr<Component> clone() const override;
  const char* typeName() const override { return "Sound"; }

 protected:
  void onDetach() override;

 private:
  bool loopPlaying_ = false;
  int playCount_ = 0;
};

}  // namespace engine
