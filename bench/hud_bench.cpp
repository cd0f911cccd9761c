// One frame of the notch cloud (simulation step plus painting into the panel-sized image) in
// each design with waves and ripples running, and one frame of the pointing swarm with 650
// grains. Both run up to 60 times a second on the main thread.

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>

#include "app/hud/dovori_cloud_view.h"
#include "core/hud/dovori_engine.h"
#include "core/hud/dovori_swarm_model.h"

namespace {

using namespace kestro;

constexpr double kFrame = 1.0 / 60;

// Keeps a syllable's waves and rings going so every frame pays for them.
void keepVoiceGoing(DovoriEngine& e) {
  if (e.waves.size() < 3) e.waves.push_back({0, 1.8, 1.2});
  if (e.ripples.size() < 3) e.ripples.push_back({6, 190, 26, 1, 147, 0, 0.62, 0.71});
}

void BM_CloudFrame(benchmark::State& state) {
  const auto design = static_cast<DovoriDesign>(state.range(0));
  DovoriEngine engine({258, 150, 24, 180, 20});
  engine.setPresented(true);
  // Thinking 2 s shows the helix, 6 s the ferro hairs; speaking keeps the grain cloud.
  double thinkAt = design == DovoriDesign::ferro ? 6.0 : 2.0;
  DovoriActivity activity =
      design == DovoriDesign::grain ? DovoriActivity::speaking : DovoriActivity::thinking;
  for (int i = 0; i < 400 && engine.design != design; ++i) engine.step(kFrame, activity, 0.5);
  for (int i = 0; i < 90; ++i) engine.step(kFrame, activity, 0.5);  // let the morph finish
  engine.hover = Point{300, 40};
  QImage image(516, 324, QImage::Format_ARGB32_Premultiplied);
  DovoriFrame scratch;
  DiscRaster raster;
  int frame = 0;
  for (auto _ : state) {
    if (activity == DovoriActivity::thinking) engine.thinkClock = thinkAt;
    keepVoiceGoing(engine);
    engine.step(kFrame, activity, frame++ % 12 < 5 ? 0.8 : 0.05);
    DiscRaster::clear(image);
    DovoriCloudView::paintCloud(image, engine, 0.7, scratch, raster);
    benchmark::DoNotOptimize(image.constBits());
  }
  if (engine.design != design) state.SkipWithError("the cloud left its design");
}
BENCHMARK(BM_CloudFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("design")->Unit(benchmark::kMillisecond);

void BM_SwarmTick(benchmark::State& state) {
  DovoriSwarmModel model([] { return 0.5; });
  for (int i = 0; i < 650; ++i) {
    SwarmGrain g;
    g.x = 258 + 3 * (i % 40);
    g.y = 40 + i / 40;
    g.start = {g.x, g.y};
    g.slot = {200 + 2.0 * i, 500 + 30 * std::sin(i * 0.1)};
    g.control = swarmBendPoint(g.start, g.slot);
    g.spawn = {258, 40};
    g.seed = i * 1.37;
    g.size = 1.5;
    // Half of them are on a long flight, half hover at their slots.
    g.phase = i % 2 ? SwarmGrain::Phase::fly : SwarmGrain::Phase::hold;
    g.flightDur = 1e6;
    model.grains.push_back(g);
  }
  double now = 1000;
  model.tick(now);
  for (auto _ : state) {
    now += kFrame;
    model.tick(now);
    benchmark::DoNotOptimize(model.grains.data());
  }
  if (model.grains.size() != 650) state.SkipWithError("grains were removed");
}
BENCHMARK(BM_SwarmTick)->Unit(benchmark::kMicrosecond);

}  // namespace
