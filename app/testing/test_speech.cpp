#include "app/testing/test_speech.h"
#include "core/fs/atomic_file.h"
#include "core/testing/spoken_commands.h"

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

// flite's "slt" voice: the one the en-us recognition model reads (espeak-ng's it does not).
TestSpeechWave makeWave(const std::string& text) {
  FliteSpeech said = fliteSay(text);
  TestSpeechWave wave;
  wave.samples = std::move(said.samples);
  wave.sampleRate = said.sampleRate;
  wave.error = std::move(said.error);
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
