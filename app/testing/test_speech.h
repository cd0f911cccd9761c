#pragma once
// Real speech made by the build for every text listed in app/testing/CMakeLists.txt, so that no
// test process starts a helper program: MP3s the way the text-to-speech service sends them
// (22,050 Hz, mono, 32 kbit/s; espeak-ng says the text into a WAV file and lame encodes it) and,
// for recognition tests, plain samples of flite's "slt" voice (the en-us speech model does not
// read espeak-ng's voice). Results are kept per text for the life of the test process.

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

// The text said by flite's "slt" voice (core/testing/spoken_commands.h): mono floats at
// `sampleRate` (16,000 Hz).
struct TestSpeechWave {
  std::vector<float> samples;
  int sampleRate = 16000;
  std::string error;  // why there are none
  bool ok() const { return !samples.empty(); }
};

const TestSpeechWave& speechWave(const std::string& text);

// The samples and rate of a 16-bit mono PCM WAV file's bytes (its "fmt " and "data" chunks).
TestSpeechWave readWave(const std::string& bytes);

}  // namespace kestro::testing
