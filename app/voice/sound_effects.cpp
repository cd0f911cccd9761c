/*
 * Turns a cue into sound in two steps: play() reads the settings on the caller's thread, then a
 * job on a one-thread pool renders or reuses the samples and hands them to the output. The single
 * thread keeps cues in call order and lets the cache do without a lock.
 */
#include "app/voice/sound_effects.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

// 44,100 Hz mono 16-bit samples in the output's rate and channel count (linear interpolation).
std::vector<float> toOutputFormat(const std::vector<std::int16_t>& pcm, platform::AudioFormat format) {
  const auto channels = static_cast<std::size_t>(std::max(format.channelCount, 1));
  // Source samples per output frame: at 22,050 Hz the step is 2, so frame 100 reads source sample
  // 200. The lower bounds of 1 prevent a division by zero and an empty channel count.
  const double step = static_cast<double>(SoundCueWave::sampleRate) / std::max(format.sampleRate, 1);
  const auto frames = static_cast<std::size_t>(static_cast<double>(pcm.size()) / step);
  std::vector<float> out;
  out.reserve(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const double at = static_cast<double>(f) * step;
    const auto i = static_cast<std::size_t>(at);
    // Past the last sample the interpolation runs towards silence instead of reading beyond the
    // end.
    const double next = i + 1 < pcm.size() ? pcm[i + 1] : 0.0;
    const auto value = static_cast<float>((pcm[i] + (next - pcm[i]) * (at - static_cast<double>(i))) / 32768.0);
    for (std::size_t c = 0; c < channels; ++c) out.push_back(value);
  }
  return out;
}

}  // namespace

SoundEffects::SoundEffects(std::shared_ptr<platform::AudioOutput> output, std::function<bool()> isEnabled,
                           std::function<double()> volume)
    : output_(std::move(output)), isEnabled_(std::move(isEnabled)), volume_(std::move(volume)) {
  queue_.setMaxThreadCount(1);
  queue_.setObjectName(QStringLiteral("kestro.sound-effects"));
}

// Queued jobs use this object's members, so they must finish before those are destroyed.
SoundEffects::~SoundEffects() { queue_.waitForDone(); }

float SoundEffects::playbackVolume(double speechVolume) {
  // Clamping would let NaN through, so it is turned into silence first.
  if (std::isnan(speechVolume)) return 0;
  return static_cast<float>(std::clamp(speechVolume, 0.0, 1.0) / 2);
}

void SoundEffects::play(Cue cue) {
  if (!isEnabled_ || !isEnabled_()) return;
  const float volume = playbackVolume(volume_ ? volume_() : 0.0);
  queue_.start([this, cue, volume] {
    const std::vector<float>& samples = sound(cue);
    if (!output_->isRunning() && output_->start()) return;  // no device now; the next cue tries again
    output_->setVolume(volume);
    output_->flush();  // a cue still sounding starts over
    output_->enqueue(samples);
  });
}

// The returned reference stays valid while other cues are added, because a map does not move its
// elements.
const std::vector<float>& SoundEffects::sound(Cue cue) {
  auto it = cache_.find(cue);
  if (it != cache_.end()) return it->second;
  return cache_.emplace(cue, toOutputFormat(SoundCueWave::samples(cue), output_->format())).first->second;
}

void SoundEffects::waitUntilQueued() { queue_.waitForDone(); }

}  // namespace kestro
