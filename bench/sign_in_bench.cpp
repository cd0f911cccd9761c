// One frame of the sign-in window's backdrop at the window's size (380 × 460 points): the room,
// the three-gradient glow and the 280 dust grains in at most 15 fills, each layer added onto the
// room, at 1× and 2× device pixels. It runs up to 20 times a second on the main thread while the
// window is active. The grains' placement alone is measured too.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/account_ui/sign_in_dust_background.h"
#include "core/hud/sign_in_dust_field.h"

namespace {

using namespace kestro;

constexpr double kWidth = 380;
constexpr double kHeight = 460;
// A wall-clock time of these days, in seconds since 2001-01-01 UTC.
constexpr double kNow = 7.9e8;

void BM_BackdropFrame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  QImage window(static_cast<int>(kWidth) * scale, static_cast<int>(kHeight) * scale, QImage::Format_ARGB32_Premultiplied);
  window.setDevicePixelRatio(scale);
  SignInRoom room;
  double time = kNow;
  for (auto _ : state) {
    QPainter painter(&window);
    room.paint(painter, QSizeF(kWidth, kHeight), time);
    painter.end();
    benchmark::DoNotOptimize(window.constBits());
    time += 0.05;
  }
}
BENCHMARK(BM_BackdropFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DustPlacement(benchmark::State& state) {
  const SignInDustField& field = SignInDustField::shared();
  SignInDustField::Frame frame;
  double time = kNow;
  for (auto _ : state) {
    field.place(kWidth, kHeight, time, frame);
    benchmark::DoNotOptimize(frame[0].dots.data());
    time += 0.05;
  }
}
BENCHMARK(BM_DustPlacement)->Unit(benchmark::kMicrosecond);

}  // namespace
