// The accessibility snapshot of a 200-button window through the sim backend, with its text for
// the model and the folded answer of an action (target: under 1 ms together), and the model
// JPEG of a 3,024 × 1,964 capture (target: under 80 ms).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/automation/ax_controller.h"
#include "app/automation/screen_region_capture.h"
#include "core/automation/screen_text.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_workspace.h"

namespace {

using namespace kestro;

void BM_SnapshotDescribeFold(benchmark::State& state) {
  platform::SimAccessibility ax;
  auto app = ax.addApplication(42);
  auto window = app->add(platform::SimAXNode::make("AXWindow", "Many buttons"));
  app->focusedWindow = window;
  auto group = window->add(platform::SimAXNode::make("AXGroup"));
  for (int i = 0; i < 200; ++i) {
    group->add(platform::SimAXNode::make("AXButton", "Button number " + std::to_string(i)));
    group->add(platform::SimAXNode::make("AXStaticText"))->value = std::string("Caption of row ") + std::to_string(i);
  }
  platform::SimWorkspace workspace;
  workspace.activate(platform::SimWorkspace::app("/usr/bin/many", "Many", 42));
  AXController controller(ax, workspace, {.now = [] { return BootInstant{}; }, .ownPid = 7});
  for (auto _ : state) {
    const auto outcome = controller.snapshot();
    std::string text = describeSnapshot(*outcome.snapshot);
    std::string folded = foldedScreenText("Pressed 'Button number 3'.", "press", *outcome.snapshot, 1);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(folded);
  }
}
BENCHMARK(BM_SnapshotDescribeFold)->Unit(benchmark::kMicrosecond);

void BM_EncodeForModel(benchmark::State& state) {
  // A screen-like picture: panels, text-sized stripes and a photo-like gradient.
  QImage capture(3024, 1964, QImage::Format_RGB32);
  capture.fill(QColor(246, 246, 246));
  QPainter p(&capture);
  QLinearGradient gradient(0, 0, 1200, 900);
  gradient.setColorAt(0, QColor(30, 90, 160));
  gradient.setColorAt(1, QColor(220, 120, 40));
  p.fillRect(QRect(1700, 200, 1200, 900), gradient);
  for (int y = 120; y < 1900; y += 28)
    for (int x = 80; x < 1600; x += 90) p.fillRect(QRect(x, y, 70 - (x + y) % 30, 12), QColor(40, 40, 40));
  p.end();
  for (auto _ : state) {
    auto encoded = ScreenRegionCapture::encodeForModel(capture, {0, 0, 1512, 982});
    benchmark::DoNotOptimize(encoded);
  }
}
BENCHMARK(BM_EncodeForModel)->Unit(benchmark::kMillisecond);

}  // namespace
