#pragma once
// The game's sounds, made at start-up from oscillators and envelopes rather than shipped as files:
// six effects, the front end's own tap on a button, and a music loop, as mono samples in [-1, 1].

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace frontend {

enum class GameSound { Score, SpecialScore, Coin, Upgrade, GameOver, ChestOpen, Tap, Music };
inline constexpr GameSound kAllSounds[] = {GameSound::Score,   GameSound::SpecialScore, GameSound::Coin,
                                           GameSound::Upgrade, GameSound::GameOver,     GameSound::ChestOpen,
                                           GameSound::Tap,     GameSound::Music};

// The sound a scene's clip name stands for: case and a trailing "Sound" are ignored, so "Coin",
// "coin" and "CoinSound" are the same clip. Unknown names answer nothing.
std::optional<GameSound> soundForClip(std::string_view clip);

// The samples of one sound at `sampleRate`. The music is one seamless loop: its last sample leads
// straight back into its first.
std::vector<float> synthesise(GameSound sound, int sampleRate);

// The music loop made a slice at a time, so that a start need not wait for all of it (32 seconds
// of samples, the longest job of a start by far): each step() adds the next samples of the loop,
// and take() hands over the finished loop, sample for sample the same as synthesise(Music, rate).
class MusicSynthesis {
 public:
  explicit MusicSynthesis(int sampleRate);
  bool done() const { return made_ == out_.size(); }
  // The share of the loop made so far, 0..1.
  double progress() const;
  // Makes the next `samples` samples (fewer at the end); nothing once done.
  void step(std::size_t samples);
  // The finished loop, evened out as every sound is; empty unless done().
  std::vector<float> take();
  // Without the copy and the pass over it: the loop as made (whole once done()), and the factor
  // that evens it out (each sample times it is take()'s).
  const std::vector<float>& made() const { return out_; }
  float evenOutFactor() const;

  struct Note {
    std::size_t first = 0;  // its first sample in the loop
    std::size_t count = 0;
    double seconds = 0;  // its length as written, which its fade-out follows
    double hz = 0, gain = 0, decayPerSecond = 0, brightness = 0;
  };

 private:
  int rate_;
  std::vector<Note> notes_;  // in the order their samples are added
  std::vector<float> out_;
  std::size_t made_ = 0;
  float peak_ = 0;  // of the samples made so far
};

// A RIFF/WAVE file image (16-bit mono PCM) of the samples, for SDL_mixer to load and convert.
std::vector<std::uint8_t> toWav(const std::vector<float>& samples, int sampleRate);

}  // namespace frontend
