#pragma once
// Unclean-exit detection. Every running instance keeps a small file, "pid-<its pid>" in the
// support folder's "run-sentinels", from launch until its orderly quit. A sentinel still there
// whose process no longer runs means an earlier instance died without quitting (a crash, a
// forced kill, a power loss): the next launch reports each such one in the log and as an
// "unclean_exit" receipt, then removes it. Main thread.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/clock.h"

namespace kestro::RunSentinels {

using Receipt = std::function<void(std::string_view kind, const std::map<std::string, std::string>& detail,
                                   bool success, std::optional<std::string> errorMessage)>;

struct Services {
  std::filesystem::path folder;
  long pid = 0;  // this process
  Receipt receipts;
  std::function<void(const std::string& line)> systemLog;
  // Whether a process exists (kill with signal 0 succeeds).
  std::function<bool(long pid)> isAlive;
};

// Signal 0 to the process: true when it exists and may be signalled.
bool processIsAlive(long pid);
// "pid-<pid>" in the folder.
std::filesystem::path ownSentinelURL(const std::filesystem::path& folder, long pid);
// How the arming moment is written: "2026-01-02 03:04:05 +0000".
std::string dateDescription(WallTime at);

// Reports and removes the sentinels of dead processes, in listing order, then writes this
// instance's. Every file step fails silently.
void checkUncleanExitAndArmSentinel(const Services& services, WallTime now);
// Removes this instance's sentinel; a failure is ignored.
void clearRunSentinel(const std::filesystem::path& folder, long pid);

}  // namespace kestro::RunSentinels
