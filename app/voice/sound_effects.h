#pragma once
// The five interface cues (wake, thinking, done, error, confirm), synthesized on first use as
// sine beeps, kept as WAVE data and played through an audio output of their own at half the
// speech volume. A cue still sounding is cut off and restarted by the next one. Rendering and
// playing happen on one serial worker ("kestro.sound-effects"); play() returns at once.

#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/voice/sound_cue_wave.h"
#include "platform/audio_output.h"

namespace kestro {

class SoundEffects {
 public:
  using Cue = SoundCueWave::Cue;

  // `isEnabled` and `volume` (the speech volume, nominally 0…1) are asked on every play, on the
  // caller's thread.
  SoundEffects(std::shared_ptr<platform::AudioOutput> output, std::function<bool()> isEnabled,
               std::function<double()> volume);
  ~SoundEffects();

  void play(Cue cue);
  // The speech volume kept within 0…1 and halved.
  static float playbackVolume(double speechVolume);
  // Returns once every cue asked for so far has been handed to the output.
  void waitUntilQueued();

 private:
  // The cue's samples in the output's format, rendered once.
  const std::vector<float>& sound(Cue cue);

  std::shared_ptr<platform::AudioOutput> output_;
  std::function<bool()> isEnabled_;
  std::function<double()> volume_;
  QThreadPool queue_;
  std::map<Cue, std::vector<float>> cache_;  // touched only on the worker
};

}  // namespace kestro
