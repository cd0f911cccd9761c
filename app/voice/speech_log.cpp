#include "app/voice/speech_log.h"

#include <QLoggingCategory>

#include <sys/stat.h>

#include <cstdio>

#include "app/base/serial_queue.h"
#include "core/fs/atomic_file.h"
#include "core/shell/support_folder.h"
#include "core/text/iso_timestamp.h"

namespace kestro {

namespace {

Q_LOGGING_CATEGORY(speechCategory, "kestro.speech")

constexpr std::string_view kPrefix = "[Kestro][speech] ";

SerialQueue& logQueue() {
  static SerialQueue* queue = new SerialQueue("com.kestro.speechlog");
  return *queue;
}

}  // namespace

std::filesystem::path SpeechLog::fileURL() { return supportFolder() / fileName; }

std::string SpeechLog::renderLine(WallTime at, std::string_view message) {
  std::string line = isoTimestamp(at);
  line += ' ';
  line += kPrefix;
  line += message;
  line += '\n';
  return line;
}

bool SpeechLog::appendLine(const std::filesystem::path& file, std::string_view line) {
  struct stat info {};
  // lstat, so that a link at the path is never mistaken for a full file and renamed away.
  if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) + line.size() > rotateAtBytes) {
    std::filesystem::path older = file;
    older.replace_filename(rotatedFileName);
    // rename replaces the older file (or a link in its place) without following anything.
    std::rename(file.c_str(), older.c_str());
  }
  return !fs::appendBytes(file, line, fs::FileMode::Private, /*noFollow=*/true);
}

void SpeechLog::dbg(std::string_view message) { dbg(message, Clock::system().now()); }

void SpeechLog::dbg(std::string_view message, WallTime at) {
  const std::string text = std::string(kPrefix) + std::string(message);
  qCInfo(speechCategory, "%s", text.c_str());
  std::string line = renderLine(at, message);
  // The file is named now: the support folder is the one of the moment the line was made.
  std::filesystem::path file = supportFolderPath(currentSupportFolderEnv()) / fileName;
  logQueue().async([file = std::move(file), line = std::move(line)] { appendLine(file, line); });
}

void SpeechLog::flush() { logQueue().barrier(); }

}  // namespace kestro
