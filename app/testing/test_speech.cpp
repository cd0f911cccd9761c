#include "app/testing/test_speech.h"
#include "core/fs/atomic_file.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace kestro::testing {

namespace {

std::string run(const QString& program, const QStringList& args) {
  if (QStandardPaths::findExecutable(program).isEmpty()) return program.toStdString() + " is not installed";
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return program.toStdString() + " failed: " + process.readAllStandardError().left(300).toStdString();
  return {};
}

std::string readFile(const std::filesystem::path& path) { return fs::readFile(path).value_or(""); }

// espeak-ng speaks the text into "speech.wav" in `dir`; the error, or empty.
std::string speakToWav(const QTemporaryDir& dir, const std::string& text) {
  if (!dir.isValid()) return "no temporary folder";
  return run(QStringLiteral("espeak-ng"),
             {QStringLiteral("-w"), dir.filePath(QStringLiteral("speech.wav")), QString::fromStdString(text)});
}

TestSpeech make(const std::string& text) {
  TestSpeech speech;
  QTemporaryDir dir;
  speech.error = speakToWav(dir, text);
  if (!speech.error.empty()) return speech;
  const QString wav = dir.filePath(QStringLiteral("speech.wav"));
  const QString mp3 = dir.filePath(QStringLiteral("speech.mp3"));
  const std::string wavBytes = readFile(wav.toStdString());
  // espeak-ng writes 16-bit mono at 22,050 Hz behind a 44-byte header.
  if (wavBytes.size() > 44) speech.seconds = static_cast<double>(wavBytes.size() - 44) / 2 / 22050;
  speech.error = run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("32"),
                                              QStringLiteral("--resample"), QStringLiteral("22.05"), QStringLiteral("-m"),
                                              QStringLiteral("m"), wav, mp3});
  if (!speech.error.empty()) return speech;
  speech.mp3 = readFile(mp3.toStdString());
  if (speech.mp3.empty()) speech.error = "lame wrote nothing";
  return speech;
}

// A 16-bit mono PCM WAV file's samples and rate, read from its "fmt " and "data" chunks.
std::string readWave(const std::string& bytes, TestSpeechWave& wave) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return "not a WAV file";
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      if (u16(body) != 1 || u16(body + 2) != 1 || u16(body + 14) != 16) return "not 16-bit mono PCM";
      wave.sampleRate = static_cast<int>(u32(body + 4));
    } else if (id == "data") {
      const std::size_t end = std::min(bytes.size(), body + size);
      for (std::size_t i = body; i + 1 < end; i += 2)
        wave.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(i))) / 32768.0f);
      return wave.samples.empty() ? "no samples" : "";
    }
    at = body + size + (size & 1);
  }
  return "no data chunk";
}

// flite's "slt" voice: the one the en-us recognition model reads (espeak-ng's it does not).
TestSpeechWave makeWave(const std::string& text) {
  TestSpeechWave wave;
  QTemporaryDir dir;
  if (!dir.isValid()) {
    wave.error = "no temporary folder";
    return wave;
  }
  const QString file = dir.filePath(QStringLiteral("speech.wav"));
  wave.error = run(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"),
                                             QString::fromStdString(text), QStringLiteral("-o"), file});
  if (!wave.error.empty()) return wave;
  wave.error = readWave(readFile(file.toStdString()), wave);
  if (!wave.error.empty()) wave.samples.clear();
  return wave;
}

// Each text is made once per process (one cache per kind of result).
template <typename Made>
const Made& madeOnce(const std::string& text, Made (*make)(const std::string&)) {
  static std::mutex mutex;
  static std::map<std::string, Made> made;
  std::lock_guard lock(mutex);
  auto it = made.find(text);
  if (it == made.end()) it = made.emplace(text, make(text)).first;
  return it->second;
}

}  // namespace

const TestSpeechWave& speechWave(const std::string& text) { return madeOnce(text, &makeWave); }

const TestSpeech& speechMp3(const std::string& text) { return madeOnce(text, &make); }

}  // namespace kestro::testing
