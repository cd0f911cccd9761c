#pragma once
// Speech played into the default sink of the sound server this process talks to: on the private
// PulseAudio of the desktop tests and benchmarks that sink's monitor is the program's microphone,
// so this is what the user says to it. Header only: whoever includes it links the platform's
// sound backend (kestro_platform_linux).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/testing/event_loop.h"
#include "app/testing/test_speech.h"
#include "platform/audio_output.h"

namespace kestro::testing {

// Plays `speech` after a quarter second of silence; answers once all of it has played.
inline bool play(const TestSpeechWave& speech) {
  if (!speech.ok()) return false;
  auto output = platform::makeSystemAudioOutput(platform::AudioFormat{speech.sampleRate, 1});
  if (output->start()) return false;
  std::vector<float> said(speech.sampleRate / 4, 0.0f);
  said.insert(said.end(), speech.samples.begin(), speech.samples.end());
  const std::uint64_t frames = said.size();
  output->enqueue(std::move(said));
  return waitUntil([&] { return output->processedFrames() >= frames; }, std::chrono::seconds(20));
}

// flite's "slt" voice says the text (what the on-device recognition reads).
inline bool say(const std::string& words) { return play(speechWave(words)); }

}  // namespace kestro::testing
