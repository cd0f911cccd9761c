#pragma once
// Real speech made by the build for every text listed in app/testing/CMakeLists.txt, so that no
// test process starts a helper program: MP3s the way the text-to-speech service sends them
// (22,050 Hz, mono, 32 kbit/s; espeak-ng says the text into a WAV file and lame encodes it) and,
// for recognition tests, plain samples of flite's "slt" voice (the en-us speech model does not
// read espeak-ng's voice). Results are kept per text for the life of the test process.

#include <optional>
#include <string>
#include <vector>

#include "core/testing/spoken_commands.h"

namespace kestro::testing {

struct TestSpeech {
  std::string mp3;     // the encoded bytes; empty when they could not be made
  std::string error;   // why not (a tool missing or failing)
  double seconds = 0;  // the spoken duration (from the WAV)
  bool ok() const { return !mp3.empty(); }
};

const TestSpeech& speechMp3(const std::string& text);

// The text said by flite's "slt" voice: mono floats at `sampleRate` (16,000 Hz).
using TestSpeechWave = FliteSpeech;

const TestSpeechWave& speechWave(const std::string& text);

// The text said by espeak-ng (the build's WAV, 22,050 Hz mono floats): speech for a listener
// that does not need the recognition model to read it, such as a fake of a hosted speech API.
const TestSpeechWave& espeakWave(const std::string& text);

}  // namespace kestro::testing
