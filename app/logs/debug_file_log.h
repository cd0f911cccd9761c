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

namespace kestro {

class DebugFileLog {
 public:
  DebugFileLog() = delete;

  static constexpr const char* fileName = "kestro-realtime.log";

  // The file for this process: in the runtime folder when usable, else in the support folder.
  static std::filesystem::path fileURL();
  // The runtime folder named by `value` when it is an absolute path to a real directory owned
  // by this user with mode 0700; absent otherwise.
  static std::optional<std::filesystem::path> usableRuntimeFolder(const char* value);

  // Appends one timestamped line on the caller's thread, credentials masked (redactForLog); a
  // failure loses the line.
  static void append(std::string_view line);
  // Seconds since 1970 with their fraction (the shortest text that reads back as the same
  // double), one space, the line; no line feed.
  static std::string renderLine(WallTime now, std::string_view line);
};

}  // namespace kestro
