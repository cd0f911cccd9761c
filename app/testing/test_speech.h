#pragma once
// Real MP3 speech, the way the text-to-speech service sends it (22,050 Hz, mono, 32 kbit/s):
// made by the build (espeak-ng says the text into a WAV file and lame encodes it) for every text
// listed in app/testing/CMakeLists.txt, so that no test process starts a helper program. The
// plain samples are there too, for recognition tests. Results are kept per text for the life of
// the test process.

#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

struct TestSpeech {
  std::string mp3;     // the encoded bytes; empty when they could not be made
  std::string error;   // why not (a tool missing or failing)
  double seconds = 0;  // the spoken duration (from the WAV)
  bool ok() const { return !mp3.empty(); }
};

const TestSpeech& speechMp3(const std::string& text);

// The same speech as samples, as espeak-ng says it: mono floats at `sampleRate` (22,050 Hz).
struct TestSpeechWave {
  std::vector<float> samples;
  int sampleRate = 22050;
  std::string error;  // why there are none
  bool ok() const { return !samples.empty(); }
};

const TestSpeechWave& speechWave(const std::string& text);

}  // namespace kestro::testing
