#pragma once
// How long start-up takes, for the developers: named timing points in whole milliseconds since
// the program entry, written as one line per launch to "launch.log" in the support folder a few
// seconds after launching has finished. Main thread only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/clock.h"
#include "app/logs/run_profiler.h"

namespace kestro {

class Scheduler;

class LaunchProfiler {
 public:
  LaunchProfiler() = delete;

  // Called once by the program entry: the launch starts now, with the single mark "start"=0.
  static void start(const Clock& clock = Clock::system());
  // Appends (label, milliseconds since the start). Marks after the write stay in memory.
  static void mark(std::string_view label);
  // Schedules the one write of this launch `seconds` from now, on the Qt event loop unless a
  // scheduler is given; every later request of the same launch is ignored.
  static void flushSoon(double seconds, Scheduler* scheduler = nullptr);
  static std::vector<TimingMark> marks();
  // The first turn of the event loop. When KESTRO_REPORT_FIRST_TURN is set, it is written on
  // standard output as "first-turn <nanoseconds of the monotonic clock>": the start-up bench
  // holds the time from exec to this turn against a bare Qt program's.
  static void firstTurn();

  static std::filesystem::path fileURL();
  // The modification time of the running executable as an ISO timestamp, or "unknown".
  static std::string buildStamp();
  static std::string buildStamp(const std::filesystem::path& executable);
  static std::string renderLine(WallTime t0, std::string_view buildStamp, const std::vector<TimingMark>& marks);
};

}  // namespace kestro
