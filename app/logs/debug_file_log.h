#pragma once
// Free-form diagnostic lines of realtime voice and the delegated agent, each after a raw
// timestamp, in "kestro-realtime.log". The file holds the user's words, so it lives in the
// user's private runtime folder ($XDG_RUNTIME_DIR when it is the user's own 0700 folder) or
// else in the support folder, is created 0600 and is never opened through a symbolic link.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/clock.h"
#include "core/shell/support_folder.h"

namespace kestro {

class DebugFileLog {
 public:
  DebugFileLog() = delete;

  static constexpr const char* fileName = realtimeLogName;

  // The file for this process: in the runtime folder when usable, else in the support folder.
  static std::filesystem::path fileURL();

  // Appends one timestamped line on the caller's thread, credentials masked (redactForLog); a
  // failure loses the line.
  static void append(std::string_view line);
  // Seconds since 1970 with their fraction (the shortest text that reads back as the same
  // double), one space, the line; no line feed.
  static std::string renderLine(WallTime now, std::string_view line);
};

}  // namespace kestro
