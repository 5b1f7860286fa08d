#pragma once
// Sound through SDL_mixer. Plays the engine's sound events (read with this output's own cursor)
// with the synthesised clips, in two groups: channel 0 carries the "Music" group, the other
// channels "SoundFX". Each group's volume follows its mixer parameter in decibels (-80 and below
// is silent), re-read every update, so a toggle in the settings is heard at once.
//
// The music loop is the one long sound: made whole at construction it holds up the first frame
// (a browser plays nothing before the first touch anyway). Started with MusicMaking::AfterFirstFrame,
// the output makes nothing at construction: from the second update() on it makes an effect an
// update, then the loop a slice an update, then turns that into the device's samples a slice at a
// time too, so the first frame comes without any of it and no frame holds up the page for long.
// An effect played before its turn is made there and then (a millisecond or so); music played
// meanwhile starts once the loop is ready (a stop meanwhile cancels it). Otherwise every sound
// is made at construction.
//
// Without an audio device the game runs silent: construction never fails, active() says false and
// update() only keeps the cursor moving.

#include <SDL_mixer.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "frontend/sdl_context.h"
#include "frontend/sound_synth.h"

namespace frontend {

// A mixer parameter in decibels to an SDL_mixer volume 0..MIX_MAX_VOLUME.
int mixVolume(float decibels);

enum class MusicMaking { AtConstruction, AfterFirstFrame };
// The browser's pages make the music after their first frame; the desktop as it always has.
#ifdef __EMSCRIPTEN__
inline constexpr MusicMaking kDefaultMusicMaking = MusicMaking::AfterFirstFrame;
#else
inline constexpr MusicMaking kDefaultMusicMaking = MusicMaking::AtConstruction;
#endif

class AudioOutput {
 public:
  explicit AudioOutput(engine::Engine& engine, MusicMaking making = kDefaultMusicMaking);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool active() const { return open_; }
  // Why the output is silent (empty while active).
  const std::string& silentReason() const { return reason_; }

  // Plays what was played since the last update and applies the group volumes. Call once a frame.
  void update();
  // Whether every sound is ready to play (effects and the music can still be in the making).
  bool ready() const { return !music_ && effectsToMake_.empty(); }
  // The front end's own click when a tap presses a button, in the "SoundFX" group.
  void tap();

 private:
  static constexpr int kChannels = 16;
  void play(const engine::SoundEvent& event);
  void applyVolumes();
  void makeMusic();
  void makeEffect(GameSound sound);  // if it is still to make
  bool load(GameSound sound, const std::vector<float>& samples);

  engine::Engine& engine_;
  std::unique_ptr<SdlContext> sdl_;
  bool open_ = false;
  std::string reason_;
  std::uint64_t cursor_ = 0;
  std::map<GameSound, Mix_Chunk*> chunks_;
  std::array<float, kChannels> channelGain_{};  // the event's own volume on each channel
  std::map<std::string, int> loops_;            // object/clip of a looping sound -> channel
  int rate_ = 0;
  std::vector<GameSound> effectsToMake_;   // effects not made yet, in the order they are made
  std::unique_ptr<MusicSynthesis> music_;  // the loop in the making, if it is
  std::vector<std::uint8_t> musicPcm_;     // the loop in the device's format, its chunk's samples
  std::size_t musicConverted_ = 0;         // samples of the loop in musicPcm_ so far
  int deviceChannels_ = 0;
  Uint16 deviceFormat_ = 0;
  std::optional<engine::SoundEvent> musicWaiting_;  // music played before its loop was ready
  std::uint64_t updates_ = 0;
};

}  // namespace frontend
