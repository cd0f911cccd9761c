// Kestro's launch and its rest, on the real program:
// - the start-up sequence of the release binary, from "didFinishLaunching" to
//   "didFinishLaunching-end" as its own launch line reports them, ten launches, each in a
//   private X desktop and session bus (the X starter of the desktop tests); target 150 ms;
// - its processor time while it idles for 30 seconds with the panel hidden; target 0.5 % of one
//   core;
// and in-process, the notch panel's input shape worked out again after a caption change; target
// 0.2 ms.
//
// Run it from build/release/bench (the program is found in build/release/app/shell).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/hud/dovori_cloud_model.h"
#include "app/hud/floating_hud_controller.h"
#include "app/hud/keyable_panel.h"
#include "app/hud/notch_hud_view.h"
#include "app/hud/recording_hud_session.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "core/fs/atomic_file.h"
#include "platform/sim/memory_secret_store.h"

#ifndef KESTRO_SOURCE_DIR
#define KESTRO_SOURCE_DIR ""
#endif

namespace {

using namespace kestro;
using namespace std::chrono_literals;

QApplication& application() {
  static int argc = 1;
  static char name[] = "launch_bench";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::string programPath() {
  application();
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/../app/shell/kestro")).toStdString();
}

// Runs `script` (a shell command using $KESTRO) inside a private X desktop and session bus with
// a temporary home; answers what it printed.
std::optional<std::string> inDesktop(const std::string& script, const QTemporaryDir& home) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KESTRO_HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
  env.insert(QStringLiteral("KESTRO"), QString::fromStdString(programPath()));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("dbus-run-session"),
          {QStringLiteral("--"), QStringLiteral(KESTRO_SOURCE_DIR "/app/testing/with_x11_session.sh"), QStringLiteral("--"),
           QStringLiteral("sh"), QStringLiteral("-c"), QString::fromStdString(script)});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return std::nullopt;
  return p.readAllStandardOutput().toStdString();
}

std::optional<long> markOf(const std::string& line, const std::string& label) {
  const std::string key = " " + label + "=";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::stol(line.substr(at + key.size()));
}

// False (and the bench skipped) when the release program is not built.
bool programBuilt(benchmark::State& state) {
  if (std::filesystem::exists(programPath())) return true;
  state.SkipWithError("build the program first (build/release/app/shell/kestro)");
  return false;
}

void BM_LaunchSequence(benchmark::State& state) {
  if (!programBuilt(state)) return;
  for (auto _ : state) {
    QTemporaryDir home;
    // The launch line is written 6 s after launching finished; quit in order after it.
    auto out = inDesktop(
        "\"$KESTRO\" 2>/dev/null & pid=$!; "
        "for i in $(seq 1 200); do [ -s \"$KESTRO_HOME/launch.log\" ] && break; sleep 0.1; done; "
        "kill -TERM $pid; wait $pid; cat \"$KESTRO_HOME/launch.log\"",
        home);
    std::optional<long> begin, end;
    if (out) {
      begin = markOf(*out, "didFinishLaunching");
      end = markOf(*out, "didFinishLaunching-end");
    }
    if (!begin || !end) {
      state.SkipWithError("no launch line");
      return;
    }
    state.SetIterationTime(static_cast<double>(*end - *begin) / 1000.0);
  }
}
BENCHMARK(BM_LaunchSequence)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleProcessorTime(benchmark::State& state) {
  if (!programBuilt(state)) return;
  for (auto _ : state) {
    QTemporaryDir home;
    // Settled 5 s after its start, then 30 s of rest: the clock ticks it used in between.
    const long ticks = sysconf(_SC_CLK_TCK);
    auto out = inDesktop(
        "\"$KESTRO\" 2>/dev/null & pid=$!; sleep 5; "
        "a=$(awk '{print $14+$15}' /proc/$pid/stat); sleep 30; b=$(awk '{print $14+$15}' /proc/$pid/stat); "
        "kill -TERM $pid; wait $pid; echo $((b-a))",
        home);
    // The last line is the count (the desktop's own tools may print before it).
    std::string last;
    if (out) {
      std::istringstream lines(*out);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
    }
    if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos) {
      state.SkipWithError(("the program did not run: " + out.value_or("")).c_str());
      return;
    }
    const double seconds = std::stod(last) / static_cast<double>(ticks);
    state.counters["percent_of_a_core"] = 100.0 * seconds / 30.0;
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_IdleProcessorTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InputShapeAfterCaptionChange(benchmark::State& state) {
  application();
  QTemporaryDir home;
  UserDefaults defaults(std::filesystem::path(home.path().toStdString()) / "defaults.json");
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  ManualClock clock;
  AppSettings settings(defaults, keychain, clock);
  RecordingHudSession session(settings);
  SettableHudNarrator narrator;
  QtScheduler scheduler;
  const NotchMetrics notch{};
  DovoriCloudModel cloud(FloatingHUDController::cloudGeometry(notch), scheduler);
  KeyablePanel panel;
  panel.resize(516, 324);
  auto* view = new NotchHUDView(session, narrator, settings, notch, cloud, scheduler, &panel);
  session.setActiveSession(true);
  session.setState(HUDState::error);
  panel.show();
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    session.setLastError("Something went wrong with step " + std::to_string(++i % 50) +
                         (i % 2 ? " \u2014 and a longer explanation that wraps onto a second line." : "."));
    view->finishAnimations();
    state.ResumeTiming();
    panel.setInteractiveRegion(view->interactiveRegion());
    benchmark::DoNotOptimize(panel.interactiveRegion().rectCount());
  }
}
// Each caption change renders the view, which is not what is measured: a bounded count of changes.
BENCHMARK(BM_InputShapeAfterCaptionChange)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
