// Screen guides: one frame of the sketch overlay at its heaviest (12 shapes of 277-point curves
// with their glow, over a 1440 × 900 canvas), and the contour pass over a 1320 × 440 capture
// (the region around a 600 × 200 target, at 1 pixel per point).

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "app/guides/sketch_ink.h"
#include "core/guides/sketch_geometry.h"
#include "platform/linux/contour_pass.h"

namespace {

void ensureApplication() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "guides-bench";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

void BM_SketchFrame(benchmark::State& state) {
  ensureApplication();
  using kestro::SketchPlan::Kind;
  std::vector<kestro::guides::InkItem> items;
  const char* colors[] = {"amber", "red", "blue", "green", "white"};
  for (int s = 0; s < 12; ++s) {
    kestro::SketchPlan::Shape shape;
    shape.kind = Kind::Line;
    shape.color = colors[s % 5];
    shape.dashed = s % 3 == 0;
    for (int i = 0; i < 24; ++i)
      shape.points.push_back({60.0 + i * 55, 60.0 + s * 65 + 25 * std::sin(i * 0.7 + s)});
    auto item = kestro::guides::layOutInk(shape, {0, 0}, QRectF(0, 0, 1440, 900), 0);
    items.push_back(std::move(*item));
  }
  if (items[0].path.size() != 277) state.SkipWithError("the curves should have 277 points");
  std::vector<const kestro::guides::InkItem*> pointers;
  for (const auto& i : items) pointers.push_back(&i);

  QImage canvas(1440, 900, QImage::Format_ARGB32_Premultiplied);
  // Frames at 60 a second through the whole drawing (every stroke growing at once, then all
  // standing), and again from the start.
  double now = 0;
  for (auto _ : state) {
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    kestro::guides::paintInk(painter, pointers, now);
    painter.end();
    benchmark::DoNotOptimize(canvas.constBits());
    now += 1.0 / 60;
    if (now > 2.0) {
      now = 0;
      for (auto& item : items) item.raster = {};
    }
  }
}
BENCHMARK(BM_SketchFrame)->Unit(benchmark::kMillisecond);

// The worst single frame: every finished stroke drawn at once (an overlay that first paints when
// the drawing is already complete).
void BM_SketchFirstFrame(benchmark::State& state) {
  ensureApplication();
  std::vector<kestro::guides::InkItem> items;
  for (int s = 0; s < 12; ++s) {
    kestro::SketchPlan::Shape shape;
    shape.kind = kestro::SketchPlan::Kind::Line;
    for (int i = 0; i < 24; ++i) shape.points.push_back({60.0 + i * 55, 60.0 + s * 65 + 25 * std::sin(i * 0.7 + s)});
    items.push_back(*kestro::guides::layOutInk(shape, {0, 0}, QRectF(0, 0, 1440, 900), 0));
  }
  std::vector<const kestro::guides::InkItem*> pointers;
  for (const auto& i : items) pointers.push_back(&i);
  QImage canvas(1440, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    for (auto& item : items) item.raster = {};
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    kestro::guides::paintInk(painter, pointers, 5.0);
    painter.end();
    benchmark::DoNotOptimize(canvas.constBits());
  }
}
BENCHMARK(BM_SketchFirstFrame)->Unit(benchmark::kMillisecond);

QImage interfaceCapture() {
  QImage image(1320, 440, QImage::Format_RGB32);
  image.fill(QColor("#f4f4f6"));
  QPainter p(&image);
  // A window with a toolbar of buttons, a sidebar, a list and lines of small glyphs.
  p.fillRect(0, 0, 1320, 52, QColor("#e2e2e8"));
  for (int i = 0; i < 14; ++i) {
    p.setPen(QColor("#9a9aa6"));
    p.setBrush(QColor("#ffffff"));
    p.drawRoundedRect(QRectF(12 + i * 92, 10, 80, 32), 6, 6);
    p.fillRect(30 + i * 92, 20, 44, 12, QColor("#303038"));
  }
  p.fillRect(0, 52, 220, 388, QColor("#ebebf0"));
  for (int row = 0; row < 12; ++row) {
    p.fillRect(16, 66 + row * 30, 150, 14, QColor("#404048"));
    for (int g = 0; g < 40; ++g) p.fillRect(240 + g * 26, 66 + row * 30, 7 + g % 9, 12, QColor("#202026"));
    p.setPen(QColor("#d0d0d8"));
    p.drawLine(230, 88 + row * 30, 1310, 88 + row * 30);
  }
  p.setPen(QColor("#2a6de0"));
  p.setBrush(QColor("#3a7cf0"));
  p.drawRoundedRect(QRectF(560, 160, 200, 60), 8, 8);
  return image;
}

void BM_ContourPass(benchmark::State& state) {
  ensureApplication();
  const QImage capture = interfaceCapture();
  std::size_t contours = 0;
  for (auto _ : state) {
    auto found = kestro::platform::findContours(capture, 2.0);
    contours = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["top_level_contours"] = static_cast<double>(contours);
}
BENCHMARK(BM_ContourPass)->Unit(benchmark::kMillisecond);

}  // namespace
