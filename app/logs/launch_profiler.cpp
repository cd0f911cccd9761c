#include "app/logs/launch_profiler.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "app/base/scheduler.h"
#include "core/redaction/log_redaction.h"
#include "core/text/iso_timestamp.h"
#include "app/base/serial_queue.h"
#include "core/fs/store_file.h"
#include "core/shell/support_folder.h"

namespace kestro {

namespace {

struct LaunchState {
  const Clock* clock = &Clock::system();
  WallTime t0 = Clock::system().now();
  MonoTime t0Mono = Clock::system().monotonicNow();
  std::vector<TimingMark> marks{{"start", 0}};
  bool flushScheduled = false;
};

LaunchState& state() {
  static auto* launch = new LaunchState();
  return *launch;
}

}  // namespace

void LaunchProfiler::start(const Clock& clock) {
  auto& s = state();
  s.clock = &clock;
  s.t0 = clock.now();
  s.t0Mono = clock.monotonicNow();
  s.marks = {{"start", 0}};
  s.flushScheduled = false;
}

void LaunchProfiler::mark(std::string_view label) {
  auto& s = state();
  s.marks.push_back({std::string(label), elapsedMilliseconds(s.t0Mono, s.clock->monotonicNow())});
}

std::vector<TimingMark> LaunchProfiler::marks() { return state().marks; }

void LaunchProfiler::firstTurn() {
  if (std::getenv("KESTRO_REPORT_FIRST_TURN") == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("first-turn %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
}

void LaunchProfiler::flushSoon(double seconds, Scheduler* scheduler) {
  auto& s = state();
  if (s.flushScheduled) return;
  s.flushScheduled = true;
  static QtScheduler eventLoop;
  Scheduler& on = scheduler ? *scheduler : eventLoop;
  on.after(seconds, [] {
    auto& now = state();
    std::string line = redactForLog(renderLine(now.t0, buildStamp(), now.marks));
    // Off the main thread, so the start-up being measured is not slowed by its own log. The
    // folder is read from the environment here, not on the process-wide worker (which outlives
    // whoever set it); the append makes it when it is missing.
    std::filesystem::path file = supportFolderPath(currentSupportFolderEnv()) / "launch.log";
    diagnosticsQueue().async([file = std::move(file), line = std::move(line)] {
      (void)fs::appendLine(file, line, fs::FileMode::Private);
    });
  });
}

std::filesystem::path LaunchProfiler::fileURL() { return supportFolder() / "launch.log"; }

std::string LaunchProfiler::buildStamp() { return buildStamp("/proc/self/exe"); }

std::string LaunchProfiler::buildStamp(const std::filesystem::path& executable) {
  struct stat info {};
  if (executable.empty() || ::stat(executable.c_str(), &info) != 0) return "unknown";
  const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return isoTimestamp(WallTime(std::chrono::duration_cast<WallTime::duration>(since)));
}

std::string LaunchProfiler::renderLine(WallTime t0, std::string_view buildStamp,
                                       const std::vector<TimingMark>& marks) {
  return isoTimestamp(t0) + " bin=" + std::string(buildStamp) + " ms: " + renderMarks(marks);
}

}  // namespace kestro
