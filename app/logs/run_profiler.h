#pragma once
// Latency of one request, for the developers: a run with a label, timing points in whole
// milliseconds since the run began, and an end reason, written as one line to "ask.log" when
// the run ends or is superseded. AskProfiler times the asks of the session and the tasks handed
// to the agent; RealtimeProfiler times the set-up of a realtime voice conversation. Both write
// to the same file, each with its own tag, and are safe to call from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/clock.h"

namespace kestro {

struct TimingMark {
  std::string label;
  std::int64_t ms = 0;
  bool operator==(const TimingMark&) const = default;
};

// Whole milliseconds from `from` to `to`, halves rounded away from zero.
std::int64_t elapsedMilliseconds(MonoTime from, MonoTime to);
// "label=ms" for every mark, joined by single spaces.
std::string renderMarks(const std::vector<TimingMark>& marks);

class RunProfiler {
 public:
  // Receives each finished run's line (without its line feed) after the lock is released.
  using LineWriter = std::function<void(std::string line)>;

  // `tag` names the kind of run in its line: "ask" or "realtime".
  RunProfiler(std::string tag, const Clock& clock, LineWriter write);
  RunProfiler(const RunProfiler&) = delete;
  RunProfiler& operator=(const RunProfiler&) = delete;

  // Opens a run; a run still open is first written with the end reason "superseded".
  void begin(std::string_view label);
  // Records a timing point in the open run; ignored when no run is open.
  void mark(std::string_view label);
  // Closes the open run and writes its line; nothing happens when no run is open.
  void end(std::string_view reason);
  bool isOpen() const;

 private:
  std::optional<std::string> takeSnapshotLocked(std::string_view reason);

  const std::string tag_;
  const Clock& clock_;
  const LineWriter write_;
  mutable std::mutex lock_;
  std::optional<std::string> label_;
  WallTime t0_;
  MonoTime t0Mono_;
  std::vector<TimingMark> marks_;
};

// Appends one line to "ask.log" in the support folder, off the caller's thread.
void writeAskLogLine(std::string line);

// The process-wide profiler of asks ("chat", "delegate").
class AskProfiler {
 public:
  AskProfiler() = delete;
  static RunProfiler& profiler();
  static void begin(std::string_view label) { profiler().begin(label); }
  static void mark(std::string_view label) { profiler().mark(label); }
  static void end(std::string_view reason) { profiler().end(reason); }
};

// The process-wide profiler of realtime voice set-up ("preconnect", "cold").
class RealtimeProfiler {
 public:
  RealtimeProfiler() = delete;
  static RunProfiler& profiler();
  static void begin(std::string_view label) { profiler().begin(label); }
  static void mark(std::string_view label) { profiler().mark(label); }
  static void end(std::string_view reason) { profiler().end(reason); }
};

}  // namespace kestro
