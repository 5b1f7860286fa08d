#pragma once
// The game's sounds, made at start-up from oscillators and envelopes rather than shipped as files:
// six effects, the front end's own tap on a button, and a music loop, as mono samples in [-1, 1].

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

// A RIFF/WAVE file image (16-bit mono PCM) of the samples, for SDL_mixer to load and convert.
std::vector<std::uint8_t> toWav(const std::vector<float>& samples, int sampleRate);

}  // namespace frontend
