#include "frontend/sound_synth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace frontend {
namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

double noteHz(int semitonesFromA4) {
  return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// Adds samples [from, to) of a note, a sine with a little second harmonic, a 5 ms attack and an
// exponential decay, to `out` (which holds them). A note added in slices is the same as one added
// whole: each sample depends on its place in the note only.
void addNoteSamples(float* out, int rate, const MusicSynthesis::Note& n, std::size_t from, std::size_t to) {
  const double seconds = n.seconds;
  const std::size_t begin = std::max(from, n.first);
  const std::size_t end = std::min(to, n.first + n.count);
  for (std::size_t at = begin; at < end; ++at) {
    const std::size_t i = at - n.first;
    const double t = static_cast<double>(i) / rate;
    const double attack = std::min(1.0, t / 0.005);
    // Fade the last 10 ms to zero so notes never click when they stop.
    const double release = std::min(1.0, (seconds - t) / 0.01);
    const double env = attack * release * std::exp(-n.decayPerSecond * t);
    const double wave = std::sin(kTau * n.hz * t) + n.brightness * std::sin(2 * kTau * n.hz * t);
    out[at] += static_cast<float>(n.gain * env * wave);
  }
}

MusicSynthesis::Note makeNote(int rate, double startSeconds, double seconds, double hz, double gain,
                              double decayPerSecond, double brightness) {
  return {static_cast<std::size_t>(startSeconds * rate),
          static_cast<std::size_t>(seconds * rate),
          seconds,
          hz,
          gain,
          decayPerSecond,
          brightness};
}

// Adds a whole note, making room for it.
void addNote(std::vector<float>& out, int rate, double startSeconds, double seconds, double hz, double gain,
             double decayPerSecond, double brightness = 0.25) {
  const MusicSynthesis::Note n = makeNote(rate, startSeconds, seconds, hz, gain, decayPerSecond, brightness);
  if (out.size() < n.first + n.count) {
    out.resize(n.first + n.count, 0.0f);
  }
  addNoteSamples(out.data(), rate, n, n.first, n.first + n.count);
}

// Scales a sound down to a peak of 0.95 if it goes above.
void evenOut(std::vector<float>& out) {
  float peak = 0;
  for (float s : out) {
    peak = std::max(peak, std::abs(s));
  }
  if (peak > 0.95f) {
    for (float& s : out) {
      s *= 0.95f / peak;
    }
  }
}

void addSweep(std::vector<float>& out, int rate, double seconds, double fromHz, double toHz, double gain) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  if (out.size() < count) {
    out.resize(count, 0.0f);
  }
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hz = fromHz * std::pow(toHz / fromHz, t / seconds) * (1.0 + 0.02 * std::sin(kTau * 18 * t));
    phase += kTau * hz / rate;
    const double env = std::min(1.0, t / 0.01) * std::min(1.0, (seconds - t) / 0.08);
    out[i] += static_cast<float>(gain * env * (std::sin(phase) + 0.3 * std::sin(3 * phase) / 3));
  }
}

void addNoise(std::vector<float>& out, int rate, double seconds, double gain) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  if (out.size() < count) {
    out.resize(count, 0.0f);
  }
  std::uint32_t state = 0x9e3779b9u;  // fixed seed: the same sparkle every run
  float low = 0;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    const float white = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    low += 0.35f * (white - low);  // a touch of low-pass: a shimmer, not a hiss
    const double t = static_cast<double>(i) / rate;
    out[i] += static_cast<float>(gain * std::min(1.0, t / 0.005) * std::exp(-9.0 * t) * (white - low));
  }
}

// The loop: 16 bars of 4 beats at 120 beats a minute (32 seconds) over a C major pentatonic, in
// four phrases (a tune, its answer, a bridge an octave up, the tune once more ending home), so it
// does not come round again before a candy game is over. Every note dies out within its beat, so
// the end meets the start without a seam.
constexpr double kBeat = 0.5;
constexpr int kPhraseBeats = 16;
constexpr int kPhrases = 4;
constexpr int kBeats = kPhraseBeats * kPhrases;

std::vector<MusicSynthesis::Note> musicNotes(int rate) {
  // Semitones from A4: C5=3, D5=5, E5=7, G5=10, A5=12, C6=15.
  const int melody[kPhrases][kPhraseBeats] = {{3, 7, 10, 7, 12, 10, 7, 5, 3, 5, 7, 10, 7, 5, 3, -2},
                                              {5, 7, 10, 12, 10, 7, 5, 3, 5, 7, 5, 3, 0, -2, 0, 3},
                                              {15, 12, 10, 12, 15, 17, 15, 12, 10, 12, 10, 7, 5, 7, 10, 7},
                                              {3, 7, 10, 7, 12, 10, 7, 5, 3, 5, 7, 5, 3, 0, -2, 3}};
  const int bass[kPhrases][4] = {{-21, -16, -14, -19},
                                 {-19, -14, -16, -21},  // C3 F3 G3 D3 ...
                                 {-16, -14, -21, -19},
                                 {-21, -16, -14, -21}};
  std::vector<MusicSynthesis::Note> notes;
  for (int p = 0; p < kPhrases; ++p) {
    for (int b = 0; b < kPhraseBeats; ++b) {
      const double at = (p * kPhraseBeats + b) * kBeat;
      const int note = melody[p][b];
      notes.push_back(makeNote(rate, at, kBeat * 0.95, noteHz(note), 0.16, 7.0, 0.35));
      if (b % 2 == 1) {
        notes.push_back(makeNote(rate, at + kBeat * 0.5, kBeat * 0.45, noteHz(note + 12), 0.05, 12.0, 0.25));
      }
      if (b % 4 == 0) {
        notes.push_back(makeNote(rate, at, kBeat * 3.9, noteHz(bass[p][b / 4]), 0.22, 1.2, 0.5));
      }
    }
  }
  return notes;
}

}  // namespace

std::optional<GameSound> soundForClip(std::string_view clip) {
  std::string name;
  for (char c : clip) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (name.size() > 5 && name.ends_with("sound")) {
    name.resize(name.size() - 5);
  }
  if (name == "score") {
    return GameSound::Score;
  }
  if (name == "specialscore") {
    return GameSound::SpecialScore;
  }
  if (name == "coin") {
    return GameSound::Coin;
  }
  if (name == "upgrade") {
    return GameSound::Upgrade;
  }
  if (name == "gameover") {
    return GameSound::GameOver;
  }
  if (name == "chestopen") {
    return GameSound::ChestOpen;
  }
  if (name == "tap") {
    return GameSound::Tap;
  }
  if (name == "music" || name == "musicloop") {
    return GameSound::Music;
  }
  return std::nullopt;
}

std::vector<float> synthesise(GameSound sound, int rate) {
  std::vector<float> out;
  switch (sound) {
    case GameSound::Score:
      addNote(out, rate, 0.0, 0.14, noteHz(15), 0.5, 28.0);
      addNote(out, rate, 0.03, 0.11, noteHz(22), 0.25, 30.0);
      break;
    case GameSound::SpecialScore: {
      const int arpeggio[4] = {15, 19, 22, 27};  // C6 E6 G6 C7
      for (int i = 0; i < 4; ++i) {
        addNote(out, rate, 0.06 * i, 0.3, noteHz(arpeggio[i]), 0.35, 9.0);
      }
      break;
    }
    case GameSound::Coin:
      addNote(out, rate, 0.0, 0.07, noteHz(14), 0.45, 4.0, 0.6);
      addNote(out, rate, 0.07, 0.3, noteHz(19), 0.45, 9.0, 0.6);
      break;
    case GameSound::Upgrade:
      addSweep(out, rate, 0.42, 392.0, 1174.0, 0.45);
      addNote(out, rate, 0.3, 0.3, noteHz(15), 0.25, 10.0);
      break;
    case GameSound::GameOver: {
      const int notes[4] = {-2, -5, -9, -14};  // G4 E4 C4 G3
      for (int i = 0; i < 4; ++i) {
        addNote(out, rate, 0.2 * i, i == 3 ? 0.6 : 0.22, noteHz(notes[i]), 0.45, 4.0, 0.5);
      }
      break;
    }
    case GameSound::ChestOpen:
      addNoise(out, rate, 0.5, 0.35);
      for (int i = 0; i < 3; ++i) {
        addNote(out, rate, 0.12 + 0.07 * i, 0.55, noteHz(15 + 4 * i), 0.25, 5.0);
      }
      break;
    case GameSound::Tap:
      // A short soft click: a high blip that is over before the finger is lifted.
      addNote(out, rate, 0.0, 0.07, noteHz(27), 0.3, 60.0);
      addNoise(out, rate, 0.03, 0.08);
      break;
    case GameSound::Music: {
      MusicSynthesis music(rate);
      music.step(std::numeric_limits<std::size_t>::max());
      return music.take();
    }
  }
  evenOut(out);
  return out;
}

MusicSynthesis::MusicSynthesis(int sampleRate)
    : rate_(sampleRate),
      notes_(musicNotes(sampleRate)),
      out_(static_cast<std::size_t>(kBeats * kBeat * sampleRate), 0.0f) {}

double MusicSynthesis::progress() const {
  return out_.empty() ? 1.0 : static_cast<double>(made_) / static_cast<double>(out_.size());
}

void MusicSynthesis::step(std::size_t samples) {
  const std::size_t to = made_ + std::min(samples, out_.size() - made_);
  // Note by note, in the same order as whole: every sample sums its notes in the same order.
  for (const Note& n : notes_) {
    if (n.first < to && n.first + n.count > made_) {
      addNoteSamples(out_.data(), rate_, n, made_, std::min(to, out_.size()));
    }
  }
  for (std::size_t i = made_; i < to; ++i) {
    peak_ = std::max(peak_, std::abs(out_[i]));
  }
  made_ = to;
}

float MusicSynthesis::evenOutFactor() const {
  return peak_ > 0.95f ? 0.95f / peak_ : 1.0f;
}

std::vector<float> MusicSynthesis::take() {
  if (!done()) {
    return {};
  }
  const float factor = evenOutFactor();
  std::vector<float> out = std::move(out_);
  out_.clear();
  made_ = 0;
  if (factor != 1.0f) {
    for (float& s : out) {
      s *= factor;
    }
  }
  return out;
}

std::vector<std::uint8_t> toWav(const std::vector<float>& samples, int rate) {
  std::vector<std::uint8_t> wav;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  auto u16 = [&](std::uint16_t v) {
    wav.push_back(static_cast<std::uint8_t>(v));
    wav.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  tag("RIFF");
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  tag("data");
  u32(dataBytes);
  // The samples written in place rather than appended (the music loop has 1.4 million).
  std::size_t at = wav.size();
  wav.resize(at + dataBytes);
  for (float s : samples) {
    const auto v = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    wav[at++] = static_cast<std::uint8_t>(v);
    wav[at++] = static_cast<std::uint8_t>(v >> 8);
  }
  return wav;
}

}  // namespace frontend
