// The pointer trail fed at 1,000 movements a second with 900 samples held: the amortised cost
// of one add, the loop search every 0.12 s included (target: under 5 µs), and one loop search
// over a full trail on its own (target: under 1 ms). The path is the search's worst case: every
// sample at least the resampling step from the last, so none is dropped, winding round and
// round a wide circle.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/automation/cursor_trail.h"

namespace {

using kestro::CursorTrail;

// Sample i of a circle of radius 400 walked in 7-point steps, 1 ms apart.
struct Walk {
  double x(long i) const { return 700 + 400 * std::cos(i * 7.0 / 400); }
  double y(long i) const { return 500 + 400 * std::sin(i * 7.0 / 400); }
  double t(long i) const { return i * 0.001; }
};

void BM_CursorTrailAdd(benchmark::State& state) {
  CursorTrail trail;
  Walk walk;
  long i = 0;
  for (; i < 900; ++i) trail.add(walk.x(i), walk.y(i), walk.t(i));
  for (auto _ : state) {
    trail.add(walk.x(i), walk.y(i), walk.t(i));
    ++i;
  }
  state.counters["samples"] = double(trail.sampleCount());
}
BENCHMARK(BM_CursorTrailAdd);

void BM_CursorTrailRefresh(benchmark::State& state) {
  CursorTrail trail;
  Walk walk;
  for (long i = 0; i < 900; ++i) trail.add(walk.x(i), walk.y(i), walk.t(i));
  const double now = walk.t(899);
  for (auto _ : state) {
    trail.refreshCircleMemory(now);
    benchmark::DoNotOptimize(trail.recalledCircle(now));
  }
  state.counters["resampled"] = double(trail.resampledPath(now - 6).size());
}
BENCHMARK(BM_CursorTrailRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
