#include "app/testing/test_speech.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/fs/atomic_file.h"

namespace kestro::testing {

namespace {

// The build's file for `text` ending in `suffix`; app/testing/CMakeLists.txt names them so.
std::filesystem::path speechFile(const std::string& text, const char* suffix) {
  const QByteArray name =
      QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1).toHex();
  return std::filesystem::path(KESTRO_TEST_SPEECH_FOLDER) / (name.toStdString() + suffix);
}

// Why the build made no file for `text`.
std::string missing(const std::string& text) {
  if (std::optional<std::string> error = fs::readFile(speechFile(text, ".error"))) {
    while (!error->empty() && error->back() == '\n') error->pop_back();
    return *error;
  }
  // A text nobody listed is the test's own mistake, not a missing tool.
  ADD_FAILURE() << "the build made no speech for \"" << text << "\": list it in app/testing/CMakeLists.txt";
  return "not made by the build";
}

TestSpeech make(const std::string& text) {
  TestSpeech speech;
  speech.mp3 = fs::readFile(speechFile(text, ".mp3")).value_or("");
  if (speech.mp3.empty()) {
    speech.error = missing(text);
    return speech;
  }
  const TestSpeechWave wave = parseWave(fs::readFile(speechFile(text, ".wav")).value_or(""));
  if (wave.ok()) speech.seconds = static_cast<double>(wave.samples.size()) / wave.sampleRate;
  return speech;
}

// The build's WAV of `text` ending in `suffix`, or why there is none.
TestSpeechWave waveOf(const std::string& text, const char* suffix) {
  const std::optional<std::string> bytes = fs::readFile(speechFile(text, suffix));
  if (!bytes) {
    TestSpeechWave none;
    none.error = missing(text);
    return none;
  }
  return parseWave(*bytes);
}

TestSpeechWave makeWave(const std::string& text) { return waveOf(text, ".slt.wav"); }

TestSpeechWave makeEspeakWave(const std::string& text) { return waveOf(text, ".wav"); }

// Each text is read once per process (one cache per maker: two voices may say the same text).
template <typename Made>
const Made& madeOnce(const std::string& text, Made (*make)(const std::string&)) {
  static std::mutex mutex;
  static std::map<std::pair<Made (*)(const std::string&), std::string>, Made> made;
  std::lock_guard lock(mutex);
  const auto key = std::pair(make, text);
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(key, make(text)).first;
  return it->second;
}

}  // namespace

const TestSpeechWave& speechWave(const std::string& text) { return madeOnce(text, &makeWave); }

const TestSpeechWave& espeakWave(const std::string& text) { return madeOnce(text, &makeEspeakWave); }

const TestSpeech& speechMp3(const std::string& text) { return madeOnce(text, &make); }

}  // namespace kestro::testing
