#include "app/logs/run_profiler.h"

#include <cmath>

#include "core/text/iso_timestamp.h"
#include "app/base/serial_queue.h"
#include "core/fs/store_file.h"
#include "core/redaction/log_redaction.h"
#include "core/shell/support_folder.h"

namespace kestro {

std::int64_t elapsedMilliseconds(MonoTime from, MonoTime to) {
  const std::chrono::duration<double, std::milli> elapsed = to - from;
  return static_cast<std::int64_t>(std::llround(elapsed.count()));
}

std::string renderMarks(const std::vector<TimingMark>& marks) {
  std::string out;
  for (const auto& mark : marks) {
    if (!out.empty()) out.push_back(' ');
    out += mark.label + "=" + std::to_string(mark.ms);
  }
  return out;
}

RunProfiler::RunProfiler(std::string tag, const Clock& clock, LineWriter write)
    : tag_(std::move(tag)), clock_(clock), write_(std::move(write)) {}

void RunProfiler::begin(std::string_view label) {
  std::optional<std::string> line;
  {
    std::lock_guard lock(lock_);
    line = takeSnapshotLocked("superseded");
    label_ = std::string(label);
    t0_ = clock_.now();
    t0Mono_ = clock_.monotonicNow();
    marks_.clear();
  }
  if (line) write_(std::move(*line));
}

void RunProfiler::mark(std::string_view label) {
  std::lock_guard lock(lock_);
  if (!label_) return;
  marks_.push_back({std::string(label), elapsedMilliseconds(t0Mono_, clock_.monotonicNow())});
}

void RunProfiler::end(std::string_view reason) {
  std::optional<std::string> line;
  {
    std::lock_guard lock(lock_);
    line = takeSnapshotLocked(reason);
    label_.reset();
  }
  if (line) write_(std::move(*line));
}

bool RunProfiler::isOpen() const {
  std::lock_guard lock(lock_);
  return label_.has_value();
}

std::optional<std::string> RunProfiler::takeSnapshotLocked(std::string_view reason) {
  if (!label_) return std::nullopt;
  std::string marks = "start=0";
  for (const auto& mark : marks_) marks += " " + mark.label + "=" + std::to_string(mark.ms);
  marks_.clear();
  return isoTimestamp(t0_) + " " + tag_ + "(" + *label_ + ") [" + std::string(reason) + "] ms: " + marks;
}

void writeAskLogLine(std::string line) {
  // Labels and reasons are the program's own words; masked all the same, as every log line is.
  // The folder is read from the environment here, where the line is made: the process-wide
  // worker outlives whoever set it (a test's temporary home) and must not read it as it changes.
  // The append makes the folder when it is missing.
  std::filesystem::path file = supportFolderPath(currentSupportFolderEnv()) / "ask.log";
  diagnosticsQueue().async([file = std::move(file), line = redactForLog(line)] {
    (void)fs::appendLine(file, line, fs::FileMode::Private);
  });
}

RunProfiler& AskProfiler::profiler() {
  static auto* profiler = new RunProfiler("ask", Clock::system(), writeAskLogLine);
  return *profiler;
}

RunProfiler& RealtimeProfiler::profiler() {
  static auto* profiler = new RunProfiler("realtime", Clock::system(), writeAskLogLine);
  return *profiler;
}

}  // namespace kestro
