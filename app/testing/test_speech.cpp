#include "app/testing/test_speech.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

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

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TestSpeech make(const std::string& text) {
  TestSpeech speech;
  QTemporaryDir dir;
  if (!dir.isValid()) {
    speech.error = "no temporary folder";
    return speech;
  }
  const QString wav = dir.filePath(QStringLiteral("speech.wav"));
  const QString mp3 = dir.filePath(QStringLiteral("speech.mp3"));
  speech.error = run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QString::fromStdString(text)});
  if (!speech.error.empty()) return speech;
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

TestSpeechWave makeWave(const std::string& text) {
  TestSpeechWave wave;
  QTemporaryDir dir;
  if (!dir.isValid()) {
    wave.error = "no temporary folder";
    return wave;
  }
  const QString wav = dir.filePath(QStringLiteral("speech.wav"));
  wave.error = run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QString::fromStdString(text)});
  if (!wave.error.empty()) return wave;
  const std::string bytes = readFile(wav.toStdString());
  // 16-bit little-endian mono at 22,050 Hz behind a 44-byte header.
  if (bytes.size() <= 44) {
    wave.error = "espeak-ng wrote no samples";
    return wave;
  }
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    const auto value = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
    wave.samples.push_back(static_cast<float>(value) / 32768.0f);
  }
  return wave;
}

}  // namespace

const TestSpeechWave& speechWave(const std::string& text) {
  static std::mutex mutex;
  static std::map<std::string, TestSpeechWave> made;
  std::lock_guard lock(mutex);
  auto it = made.find(text);
  if (it == made.end()) it = made.emplace(text, makeWave(text)).first;
  return it->second;
}

const TestSpeech& speechMp3(const std::string& text) {
  static std::mutex mutex;
  static std::map<std::string, TestSpeech> made;
  std::lock_guard lock(mutex);
  auto it = made.find(text);
  if (it == made.end()) it = made.emplace(text, make(text)).first;
  return it->second;
}

}  // namespace kestro::testing
