// What the first run costs the main thread:
// - one tick of the walkthrough's one-second poll: the five kinds read from the readings the
//   worker last published, nothing changed, so nothing is published (target: 20 µs or less);
// - the check before a tool that needs neither the screen nor accessibility ("open_app"), which
//   every tool call of the session goes through (target: 0.2 µs or less).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <filesystem>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/permission_preflight.h"
#include "app/onboarding/permission_services.h"
#include "bench/offscreen_application.h"
#include "platform/sim/sim_permissions.h"
#include "platform/sim/sim_workspace.h"

namespace kestro {
namespace {

struct Desk {
  Desk() { bench::ensureOffscreenApplication(); }
  QTemporaryDir folder;
  UserDefaults defaults{std::filesystem::path(folder.path().toStdString()) / "defaults.json"};
  ManualClock clock;
  ManualScheduler scheduler{clock};
  platform::SimPermissions permissions;
  platform::SimWorkspace workspace;
  PermissionServices services{permissions, defaults, workspace, nullptr, nullptr, nullptr, {}};
};

void BM_WalkthroughPollTickNothingChanged(benchmark::State& state) {
  Desk desk;
  OnboardingModel model({desk.services, desk.scheduler, {}}, nullptr, [] {}, [] {});
  model.next();  // the microphone page: polling
  int published = 0;
  QObject::connect(&model, &OnboardingModel::changed, [&] { ++published; });
  for (auto _ : state) desk.scheduler.advance(1.0);
  if (published != 0) state.SkipWithError("a tick with nothing changed published");
}
BENCHMARK(BM_WalkthroughPollTickNothingChanged);

void BM_PreflightOfAToolWithoutScreenOrAccessibility(benchmark::State& state) {
  Desk desk;
  PermissionPreflight preflight(desk.permissions, desk.workspace, desk.clock);
  for (auto _ : state) benchmark::DoNotOptimize(preflight.check("open_app"));
}
BENCHMARK(BM_PreflightOfAToolWithoutScreenOrAccessibility);

}  // namespace
}  // namespace kestro
