#include "frontend/audio_output.h"

#include <algorithm>
#include <cmath>

namespace frontend {
namespace {

constexpr int kMusicChannel = 0;
constexpr int kSampleRate = 44100;
// The loop is made a quarter of a second of it a frame (about 1 ms natively): 128 frames, some two
// seconds after the first.
constexpr int kMusicSlicesPerSecond = 4;
// Then turned into the device's samples two seconds of it a frame.
constexpr int kMusicConvertSeconds = 2;

std::string loopKey(const engine::SoundEvent& e) {
  return e.object + "/" + e.clip;
}

}  // namespace

int mixVolume(float decibels) {
  if (!std::isfinite(decibels) || decibels <= engine::kSilentDecibels) {
    return 0;
  }
  // Gain is capped at 0 dB, so nothing is amplified. For example, -6 dB gives about 0.501, and
  // times 128 that rounds to 64.
  const float linear = std::pow(10.0f, std::min(decibels, 0.0f) / 20.0f);
  return std::clamp(static_cast<int>(std::lround(linear * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}

AudioOutput::AudioOutput(engine::Engine& engine, MusicMaking making) : engine_(engine) {
  cursor_ = engine_.audio().events().end();
  sdl_ = SdlContext::start(SdlContext::Need::Audio, &reason_);
  if (!sdl_) {
    return;
  }
  if (Mix_OpenAudio(kSampleRate, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    reason_ = std::string("no audio device: ") + Mix_GetError();
    sdl_.reset();
    return;
  }
  open_ = true;
  Mix_AllocateChannels(kChannels);
  Mix_ReserveChannels(1);  // channel 0 is the music's; one-shots never take it
  rate_ = kSampleRate;
  Mix_QuerySpec(&rate_, &deviceFormat_, &deviceChannels_);
  if (making == MusicMaking::AfterFirstFrame) {
    // Nothing made yet: an effect is made when first played, or in an update of its own.
    music_ = std::make_unique<MusicSynthesis>(rate_);
    for (GameSound sound : kAllSounds) {
      if (sound != GameSound::Music) {
        effectsToMake_.push_back(sound);
      }
    }
  } else {
    for (GameSound sound : kAllSounds) {
      load(sound, synthesise(sound, rate_));
    }
  }
  applyVolumes();
}

void AudioOutput::makeEffect(GameSound sound) {
  const auto it = std::find(effectsToMake_.begin(), effectsToMake_.end(), sound);
  if (it == effectsToMake_.end()) {
    return;
  }
  effectsToMake_.erase(it);
  load(sound, synthesise(sound, rate_));
}

bool AudioOutput::load(GameSound sound, const std::vector<float>& samples) {
  const std::vector<std::uint8_t> wav = toWav(samples, rate_);
  SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
  // Mix_LoadWAV_RW converts to the device's format and keeps its own copy of the samples.
  Mix_Chunk* chunk = rw != nullptr ? Mix_LoadWAV_RW(rw, 1) : nullptr;
  if (chunk != nullptr) {
    chunks_[sound] = chunk;
  }
  return chunk != nullptr;
}

void AudioOutput::makeMusic() {
  if (!music_->done()) {
    music_->step(static_cast<std::size_t>(rate_ / kMusicSlicesPerSecond));
    return;
  }
  const std::vector<float>& made = music_->made();
  if (deviceFormat_ == AUDIO_S16SYS && deviceChannels_ > 0) {
    // 16-bit samples in the device's own format, each on every channel, as Mix_LoadWAV_RW makes
    // them from the WAV image, but a slice a frame; the chunk then plays them where they are.
    const auto channels = static_cast<std::size_t>(deviceChannels_);
    if (musicPcm_.empty()) {
      musicPcm_.resize(made.size() * channels * sizeof(Sint16));
    }
    const float factor = music_->evenOutFactor();
    const std::size_t to =
        std::min(made.size(), musicConverted_ + static_cast<std::size_t>(rate_) * kMusicConvertSeconds);
    auto* pcm = reinterpret_cast<Sint16*>(musicPcm_.data());
    for (std::size_t i = musicConverted_; i < to; ++i) {
      const float v = std::clamp(made[i] * factor, -1.0f, 1.0f) * 32767.0f;
      const auto sample = static_cast<Sint16>(v < 0 ? v - 0.5f : v + 0.5f);  // rounded half away from 0
      for (std::size_t c = 0; c < channels; ++c) {
        pcm[i * channels + c] = sample;
      }
    }
    musicConverted_ = to;
    if (musicConverted_ < made.size()) {
      return;
    }
    if (Mix_Chunk* chunk = Mix_QuickLoad_RAW(musicPcm_.data(), static_cast<Uint32>(musicPcm_.size()))) {
      chunks_[GameSound::Music] = chunk;
    }
  } else {
    load(GameSound::Music, music_->take());  // another format: SDL_mixer converts it, at once
  }
  music_.reset();
  if (musicWaiting_) {
    const engine::SoundEvent waiting = std::move(*musicWaiting_);
    musicWaiting_.reset();
    play(waiting);
  }
}

AudioOutput::~AudioOutput() {
  if (!open_) {
    return;
  }
  // Playback stops before the chunks are freed, since channels play straight from them. sdl_ is
  // released after this body, once the mixer is closed.
  Mix_HaltChannel(-1);
  for (auto& [sound, chunk] : chunks_) {
    Mix_FreeChunk(chunk);
  }
  Mix_CloseAudio();
}

void AudioOutput::update() {
  const std::vector<engine::SoundEvent> events = engine_.audio().events().readSince(cursor_);
  if (!open_) {
    return;
  }
  for (const engine::SoundEvent& e : events) {
    play(e);
  }
  // The first update comes before the first frame is drawn: what is still to make waits for the
  // next, then comes an effect an update, then the music.
  if (updates_ > 0 && !effectsToMake_.empty()) {
    makeEffect(effectsToMake_.front());
  } else if (music_ && updates_ > 0) {
    makeMusic();
  }
  ++updates_;
  applyVolumes();
}

void AudioOutput::play(const engine::SoundEvent& e) {
  const bool musicGroup = e.group == engine::kMusicGroup;
  if (e.stop) {
    if (auto it = loops_.find(loopKey(e)); it != loops_.end()) {
      Mix_HaltChannel(it->second);
      loops_.erase(it);
    }
    if (musicWaiting_ && loopKey(*musicWaiting_) == loopKey(e)) {
      musicWaiting_.reset();
    }
    return;
  }
  // An unknown clip still makes a sound rather than leaving the player wondering.
  const GameSound sound = soundForClip(e.clip).value_or(musicGroup ? GameSound::Music : GameSound::Score);
  makeEffect(sound);  // if it is still to make
  auto chunk = chunks_.find(sound);
  if (chunk == chunks_.end()) {
    if (sound == GameSound::Music && music_) {
      musicWaiting_ = e;  // the latest music played is the one heard once the loop is ready
    }
    return;
  }
  if (musicGroup) {
    musicWaiting_.reset();  // other music took the music's channel meanwhile
  }
  int channel = -1;
  if (musicGroup) {
    Mix_HaltChannel(kMusicChannel);
    for (auto it = loops_.begin(); it != loops_.end();) {
      it = it->second == kMusicChannel ? loops_.erase(it) : std::next(it);
    }
    channel = Mix_PlayChannel(kMusicChannel, chunk->second, e.loop ? -1 : 0);
  } else {
    channel = Mix_PlayChannel(-1, chunk->second, e.loop ? -1 : 0);
  }
  if (channel < 0 || channel >= kChannels) {
    return;  // every channel busy: this one-shot is dropped
  }
  channelGain_[static_cast<std::size_t>(channel)] = std::clamp(e.volume, 0.0f, 1.0f);
  if (e.loop) {
    loops_[loopKey(e)] = channel;
  }
}

void AudioOutput::tap() {
  if (!open_) {
    return;
  }
  play({"Tap", engine::kSoundFxGroup, "Tap", false, false, 0.7f});
  // Applied at once because the channel may still carry the volume of its previous sound.
  applyVolumes();
}

void AudioOutput::applyVolumes() {
  const int music = mixVolume(engine_.mixer().groupVolume(engine::kMusicGroup));
  const int fx = mixVolume(engine_.mixer().groupVolume(engine::kSoundFxGroup));
  for (int c = 0; c < kChannels; ++c) {
    const int group = c == kMusicChannel ? music : fx;
    // A group volume of 64 with a gain of 0.7 gives 44.8, set as 45.
    Mix_Volume(c, static_cast<int>(
                      std::lround(static_cast<float>(group) * channelGain_[static_cast<std::size_t>(c)])));
  }
}

}  // namespace frontend
