/*
 * Plays cues into a simulated output and checks volume, samples, restarting and format conversion.
 * Since play() only queues work, each test calls waitUntilQueued() before it looks at the output.
 */
#include "app/voice/sound_effects.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio_output.h"

namespace kestro {
namespace {

using Cue = SoundEffects::Cue;

TEST(SoundEffects, PlaysCuesAtHalfTheSpeechVolume) {
  auto output = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{44100, 1});
  double setting = 0.8;
  bool enabled = true;
  SoundEffects effects(output, [&] { return enabled; }, [&] { return setting; });
  struct Case {
    double setting;
    double played;
  };
  // The volume is clamped before it is halved: 1.7 becomes 1 and plays at 0.5, while -0.3 becomes
  // 0.
  for (const Case& c : {Case{0.8, 0.4}, Case{1.7, 0.5}, Case{-0.3, 0.0}}) {
    setting = c.setting;
    effects.play(Cue::confirm);
    effects.waitUntilQueued();
    EXPECT_FLOAT_EQ(static_cast<float>(output->volume()), static_cast<float>(c.played)) << c.setting;
  }
  // The samples are the cue's own, at the output's 44,100 Hz mono.
  const auto pcm = SoundCueWave::samples(Cue::confirm);
  const auto played = output->enqueuedSamples();
  // The record of enqueued samples survives the flush before each cue, so three plays leave three
  // full copies; the loop below samples the first.
  ASSERT_EQ(played.size(), pcm.size() * 3);
  for (std::size_t i = 0; i < pcm.size(); i += 101) EXPECT_FLOAT_EQ(played[i], pcm[i] / 32768.0f) << i;

  enabled = false;
  const std::size_t before = output->enqueueCount();
  effects.play(Cue::error);
  effects.waitUntilQueued();
  EXPECT_EQ(output->enqueueCount(), before);
}

TEST(SoundEffects, ASecondCueCutsTheFirstOffAndStartsOver) {
  auto output = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{44100, 1});
  SoundEffects effects(output, [] { return true; }, [] { return 1.0; });
  effects.play(Cue::wake);
  effects.waitUntilQueued();
  // Leaves the first cue partly played, so there is a remainder to cut off.
  output->advance(1000);
  effects.play(Cue::wake);
  effects.waitUntilQueued();
  // Every cue flushes, the first included, which makes two.
  EXPECT_EQ(output->flushCount(), 2u);
  // One whole cue is queued; without the flush the rest of the first would be added to it.
  EXPECT_EQ(output->queuedFrames(), SoundCueWave::samples(Cue::wake).size());
  EXPECT_EQ(output->startCount(), 1u);
}

TEST(SoundEffects, ConvertsToTheOutputsFormat) {
  auto output = std::make_shared<platform::SimAudioOutput>(platform::AudioFormat{22050, 2});
  SoundEffects effects(output, [] { return true; }, [] { return 1.0; });
  effects.play(Cue::thinking);
  effects.waitUntilQueued();
  const auto played = output->enqueuedSamples();
  const auto pcm = SoundCueWave::samples(Cue::thinking);
  // Halving the rate gives pcm.size() / 2 frames, rounded down, and each frame holds two channels.
  ASSERT_EQ(played.size(), pcm.size() / 2 * 2);
  EXPECT_FLOAT_EQ(played[200], pcm[200] / 32768.0f);  // frame 100 is source sample 200
  // Entries 200 and 201 are the two channels of frame 100 and carry the same value.
  EXPECT_FLOAT_EQ(played[201], played[200]);
}

}  // namespace
}  // namespace kestro
