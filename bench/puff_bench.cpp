// One frame of a satellite's puff: 72 grains placed by their mood's motion and drawn in at most
// five fills into the 28-point canvas, at 1x and 2x device pixels. A row of satellites draws one
// each up to 30 times a second on the main thread.

#include <benchmark/benchmark.h>

#include <QImage>

#include "app/hud/disc_raster.h"
#include "app/hud/notch_puff_view.h"
#include "core/hud/puff_field.h"

namespace {

using namespace kestro;

void BM_PuffFrame(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  const auto mood = static_cast<PuffMood>(state.range(1));
  PuffField field(PuffField::seed("fg-1a2b3c4d"), PuffField::kGrainCount);
  QImage image(static_cast<int>(28 * scale), static_cast<int>(28 * scale), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  PuffFrame scratch;
  DiscRaster raster;
  double time = 1000;
  int fills = 0;
  for (auto _ : state) {
    DiscRaster::clear(image);
    fills = PuffCanvas::paint(image, field, mood, time, 0.4, 28, scratch, raster);
    time += 1.0 / 30;
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["fills"] = fills;
}
BENCHMARK(BM_PuffFrame)
    ->ArgNames({"scale", "mood"})
    ->Args({1, static_cast<int>(PuffMood::working)})
    ->Args({2, static_cast<int>(PuffMood::working)})
    ->Args({2, static_cast<int>(PuffMood::resting)})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
