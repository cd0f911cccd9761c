#pragma once
// The command listener's diagnostics: every line goes to the system log with the prefix
// "[Kestro][speech] " and, after an ISO-8601 time stamp of the moment it was made, to
// "speech.log" in the support folder. File writes happen in call order on their own queue
// ("com.kestro.speechlog"); a caller never waits on the file and never learns of a failure.
//
// The file holds the user's words: it is created 0600 and never written through a symbolic link
// (the open itself refuses one, so there is no window between a check and the write). Past
// 1 MiB it is renamed "speech.log.1" (replacing an older one) and a new file starts.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/base/clock.h"

namespace kestro {

class SpeechLog {
 public:
  SpeechLog() = delete;
  static constexpr const char* fileName = "speech.log";
  static constexpr const char* rotatedFileName = "speech.log.1";
  static constexpr std::uintmax_t rotateAtBytes = 1u << 20;

  // Logs one message; returns at once.
  static void dbg(std::string_view message);
  // The same with the time of the line given (tests).
  static void dbg(std::string_view message, WallTime at);
  // Returns when every line queued before the call is written or dropped.
  static void flush();
  static std::filesystem::path fileURL();

  // The file line: time stamp, space, "[Kestro][speech] ", the message, line feed.
  static std::string renderLine(WallTime at, std::string_view message);
  // Appends one line to `file` by the rules above; false when it was dropped.
  static bool appendLine(const std::filesystem::path& file, std::string_view line);
};

}  // namespace kestro
