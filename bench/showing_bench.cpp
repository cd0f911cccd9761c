// The swarm's draw of a full sketch (12 shapes, 20,000 points of ink, about 650 grains: layout,
// grain reuse and the overlay's placement), and one paint of an expanded agent satellite card
// (texts, buttons and the puff). Both run on the main thread.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "bench/offscreen_application.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/hud/agent_satellite_model.h"
#include "app/hud/agent_satellite_view.h"
#include "app/hud/dovori_swarm_controller.h"
#include "core/guides/sketch_geometry.h"
#include "platform/sim/sim_screens.h"

namespace {

using namespace kestro;

void ensureApplication() { bench::ensureOffscreenApplication(); }

// Twelve rectangles and lines whose outlines add up to 20,000 points.
std::vector<SketchPlan::Shape> sketch() {
  std::vector<SketchPlan::Shape> shapes;
  for (int i = 0; i < 12; ++i) {
    SketchPlan::Shape s;
    s.kind = i % 2 ? SketchPlan::Kind::Rect : SketchPlan::Kind::Line;
    const double x = 60 + 100 * i;
    s.points = {{x, 80}, {x + 80, 80 + (i % 2 ? 1586.0 / 2 - 80 : 1666.0)}};
    shapes.push_back(s);
  }
  return shapes;
}

void BM_SwarmDraw(benchmark::State& state) {
  ensureApplication();
  ManualScheduler scheduler;
  platform::SimScreens screens{{platform::SimScreens::screen({0, 0, 1440, 900}, 1, 1, true)}};
  DovoriSwarmController swarm({screens, scheduler, scheduler.clock(), nullptr, {}, {}});
  const auto shapes = sketch();
  double ink = 0;
  for (const auto& s : shapes) ink += SketchGeometry::polylineLength(SketchGeometry::outline(s));
  for (auto _ : state) {
    auto result = swarm.draw(shapes, 10, false);
    benchmark::DoNotOptimize(result.totalSeconds);
  }
  state.counters["ink_points"] = ink;
  state.counters["grains"] = static_cast<double>(swarm.model().grains.size());
}
BENCHMARK(BM_SwarmDraw)->Unit(benchmark::kMicrosecond);

void BM_SatelliteCardPaint(benchmark::State& state) {
  ensureApplication();
  ManualScheduler scheduler;
  AgentThread t;
  t.id = "bg-BENCH";
  t.title = "Draft the launch announcement for the new release and send it to the team";
  t.status = AgentThread::Status::failed;
  t.result = "The mail server refused the draft because the attachment was larger than allowed.";
  t.artifactURL = "/tmp/announcement.md";
  t.costUSD = 0.42;
  AgentSatelliteModel model(t);
  AgentSatelliteView view(model, scheduler);
  view.setOverRegion(true);
  scheduler.advance(0.2);
  view.finishAnimations();
  QImage image(340, 290, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
  if (!view.expanded()) state.SkipWithError("the card did not open");
}
BENCHMARK(BM_SatelliteCardPaint)->Unit(benchmark::kMillisecond);

}  // namespace
