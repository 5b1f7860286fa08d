// The synthesised sounds and their way out through SDL_mixer (the dummy driver stands in for a
// sound card; a driver that does not exist stands in for a machine without one).

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/engine.h"
#include "frontend/audio_output.h"
#include "frontend/sound_synth.h"

namespace frontend {
namespace {

// Several spellings reach one sound, so "ScoreSound" and "score" both give Score. A clip with no
// sound of its own, even the bare word "Sound", gives nullopt and not some default sound.
TEST(SoundSynth, ClipNamesMapToTheGameSounds) {
  const std::pair<const char*, std::optional<GameSound>> cases[] = {{"ScoreSound", GameSound::Score},
                                                                    {"score", GameSound::Score},
                                                                    {"SpecialScore", GameSound::SpecialScore},
                                                                    {"CoinSound", GameSound::Coin},
                                                                    {"Upgrade", GameSound::Upgrade},
                                                                    {"GameOverSound", GameSound::GameOver},
                                                                    {"chest_open", GameSound::ChestOpen},
                                                                    {"Music", GameSound::Music},
                                                                    {"Sound", std::nullopt},
                                                                    {"Fanfare", std::nullopt}};
  for (const auto& [clip, sound] : cases) {
    EXPECT_EQ(soundForClip(clip), sound) << clip;
  }
}

TEST(SoundSynth, EverySoundIsAudibleBoundedAndEndsQuietly) {
  constexpr int rate = 22050;
  for (GameSound s : kAllSounds) {
    // The loop covers kAllSounds, so a sound added to that list is held to these limits without a
    // new test.
    const std::vector<float> samples = synthesise(s, rate);
    // In whole numbers 22050 / 20 is 1102, so a sound has to last a little over 50 ms. The check
    // is an ASSERT because back() and front() below need a vector that is not empty.
    ASSERT_GT(samples.size(), static_cast<std::size_t>(rate / 20)) << static_cast<int>(s);
    float peak = 0;
    for (float v : samples) {
      peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0.1f) << static_cast<int>(s);
    // The ceiling of 0.95 leaves headroom under full scale, and 1e-6 allows for float rounding
    // right at that ceiling.
    EXPECT_LE(peak, 0.95f + 1e-6f) << static_cast<int>(s);
    // No click at the end (and, for the loop, none where it wraps round to its start).
    EXPECT_LT(std::abs(samples.back()), 0.02f) << static_cast<int>(s);
    EXPECT_LT(std::abs(samples.front()), 0.02f) << static_cast<int>(s);
  }
  // 64 beats at 120 bpm: a candy game is over before the loop comes round.
  EXPECT_EQ(synthesise(GameSound::Music, rate).size(), static_cast<std::size_t>(32 * rate));
}

TEST(SoundSynth, TheMusicMadeInSlicesIsTheMusicMadeWhole) {
  constexpr int rate = 8000;
  // The loop made in one go is the reference. The sliced results are compared with it sample by
  // sample and with no tolerance, so where a slice ends may not change even the rounding.
  const std::vector<float> whole = synthesise(GameSound::Music, rate);
  // Slices that cut notes anywhere, a beat's worth, and more than the whole loop at once.
  for (std::size_t slice : {std::size_t{997}, std::size_t{rate / 2}, whole.size() * 2}) {
    MusicSynthesis music(rate);
    // Asking too early gives an empty vector and must not disturb the work: the same object still
    // has to deliver the whole loop at the end.
    EXPECT_TRUE(music.take().empty()) << "nothing before it is done";
    int steps = 0;
    while (!music.done()) {
      const double before = music.progress();
      music.step(slice);
      // Progress must rise on every step, the last one included, though that step may have fewer
      // samples left than the slice asks for.
      EXPECT_GT(music.progress(), before);
      ++steps;
    }
    // This is division rounded up. A 32 second loop at 8000 Hz has 256000 samples, so slices of
    // 997 take 257 steps, slices of 4000 take 64, and a slice twice the loop's length takes 1.
    EXPECT_EQ(steps, static_cast<int>((whole.size() + slice - 1) / slice)) << slice;
    EXPECT_EQ(music.take(), whole) << slice;
  }
}

TEST(SoundSynth, WavImageHasAPcmHeaderAndOneSamplePairPerSample) {
  const std::vector<std::uint8_t> wav = toWav({0.0f, 1.0f, -1.0f}, 8000);
  // The header takes 44 bytes and each of the three samples two more. It is an ASSERT because the
  // checks below index up to byte 47.
  ASSERT_EQ(wav.size(), 44u + 6u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
  // Bytes 44 and 45 hold the first sample, so 46 and 47 are the second one, 1.0f, with the low
  // byte first.
  EXPECT_EQ(wav[46] | (wav[47] << 8), 32767);  // full scale, clamped into 16 bits
}

TEST(AudioOutput, DecibelsBecomeMixerVolumes) {
  // The volume is 128 * 10^(dB / 20), rounded: -6.0206 dB halves it to 64, and -20 dB gives 12.8,
  // which becomes 13. Gains above 0 dB stop at the maximum, and a NaN counts as silence.
  const std::pair<float, int> cases[] = {
      {0.0f, MIX_MAX_VOLUME}, {6.0f, MIX_MAX_VOLUME}, {-6.0206f, 64}, {-20.0f, 13}, {-80.0f, 0},
      {-200.0f, 0},           {std::nanf(""), 0}};
  for (const auto& [db, volume] : cases) {
    EXPECT_EQ(mixVolume(db), volume) << db;
  }
}

TEST(AudioOutput, PlaysEventsInTwoGroupsWhoseVolumesFollowTheMixer) {
  // SDL reads this variable when it opens the audio device, so it has to be set before the
  // AudioOutput is built.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::Engine engine;
  AudioOutput out(engine);
  ASSERT_TRUE(out.active()) << out.silentReason();
  engine.audio().record({"Music", engine::kMusicGroup, "Music", true, false, 1.0f});
  engine.audio().record({"CoinSound", engine::kSoundFxGroup, "Coin", false, false, 1.0f});
  // Recording an event plays nothing by itself; update() is what turns the recorded events into
  // mixer calls.
  out.update();
  EXPECT_TRUE(Mix_Playing(0));
  // A volume of -1 asks SDL_mixer for the current value and leaves it unchanged.
  EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME);
  // No new event goes with this change, so update() has to carry the group's volume over to a
  // channel that is already playing.
  engine.mixer().setFloat(engine::kMusicGroup, engine::kSilentDecibels);
  out.update();
  EXPECT_EQ(Mix_Volume(0, -1), 0);
  int fxPlaying = 0;
  // Channel 0 belongs to the music. The test does not fix which of the others an effect takes, so
  // it searches them, and also checks that muting the music left the effect at full volume.
  for (int c = 1; c < 16; ++c) {
    if (Mix_Playing(c)) {
      ++fxPlaying;
      EXPECT_EQ(Mix_Volume(c, -1), MIX_MAX_VOLUME);
    }
  }
  EXPECT_EQ(fxPlaying, 1);
  engine.audio().record({"Music", engine::kMusicGroup, "Music", true, true, 1.0f});  // stop the loop
  out.update();
  EXPECT_FALSE(Mix_Playing(0));
}

TEST(AudioOutput, MusicMadeAfterTheFirstFrameStartsWhenReadyUnlessStoppedMeanwhile) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (const bool stopMeanwhile : {false, true}) {
    engine::Engine engine;
    AudioOutput out(engine, MusicMaking::AfterFirstFrame);
    ASSERT_TRUE(out.active()) << out.silentReason();
    engine.audio().record({"Music", engine::kMusicGroup, "Music", true, false, 1.0f});
    engine.audio().record({"CoinSound", engine::kSoundFxGroup, "Coin", false, false, 1.0f});
    out.update();  // the first frame's: the effects play at once, the loop is not begun
    EXPECT_FALSE(out.ready());
    EXPECT_FALSE(Mix_Playing(0));
    int fxPlaying = 0;
    for (int c = 1; c < 16; ++c) {
      // For a single channel Mix_Playing gives 1 or 0, so the sum counts the channels in use.
      fxPlaying += Mix_Playing(c);
    }
    EXPECT_EQ(fxPlaying, 1);
    if (stopMeanwhile) {
      // The stop comes while there is no loop to halt yet. It has to cancel the start that is
      // still waiting, or music would begin after the game had ended it.
      engine.audio().record({"Music", engine::kMusicGroup, "Music", true, true, 1.0f});
    }
    int frames = 1;
    // The cap keeps a loop that never gets ready from hanging the run; the ASSERT after it then
    // reports the failure.
    while (!out.ready() && frames < 1000) {
      EXPECT_FALSE(Mix_Playing(0)) << frames;
      out.update();
      ++frames;
    }
    ASSERT_TRUE(out.ready());
    EXPECT_GT(frames, 10) << "the loop is made over many frames";
    EXPECT_EQ(Mix_Playing(0) != 0, !stopMeanwhile) << stopMeanwhile;
    if (!stopMeanwhile) {
      EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME);
      engine.audio().record({"Music", engine::kMusicGroup, "Music", true, true, 1.0f});  // and it stops
      out.update();
      EXPECT_FALSE(Mix_Playing(0));
    }
  }
}

TEST(AudioOutput, WithoutADeviceTheGameRunsSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  engine::Engine engine;
  AudioOutput out(engine);
  // A missing device is a state and not an error: the constructor returns normally, and
  // silentReason() says why there is no sound.
  EXPECT_FALSE(out.active());
  EXPECT_FALSE(out.silentReason().empty());
  engine.audio().record({"CoinSound", engine::kSoundFxGroup, "Coin", false, false, 1.0f});
  out.update();  // nothing to play on, nothing thrown
  // The environment outlives this test, so the dummy driver is named again for tests that run
  // later in the same process.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace frontend
