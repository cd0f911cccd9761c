#pragma once
// Inks sketch shapes over the user's screen like a marker, in a click-through overlay over one
// display. Step ink fades after its beat; scene ink stays until cleared, at the latest 240 s
// after the last drawing call. All ink is cleared when the user brings another application to
// the front or the displays change. Used on the main thread only.

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/guides/sketch_ink.h"
#include "core/geometry/geometry.h"
#include "core/guides/sketch_shape.h"

namespace kestro::platform {
class Screens;
class Workspace;
class WindowSystem;
struct RunningApplication;
}  // namespace kestro::platform

namespace kestro::guides {

class OverlayWindow;

class SketchOverlayController : public QObject {
  Q_OBJECT
 public:
  static constexpr double sceneTTLSeconds = 240;

  struct RenderResult {
    // The outline (no tremor, global points) of the call's last shape that is not a label.
    std::optional<std::vector<Point>> traceOutline;
    double totalSeconds = 0;
  };

  SketchOverlayController(Scheduler& scheduler, const Clock& clock, platform::Screens& screens,
                          platform::Workspace* workspace, platform::WindowSystem* windowSystem);
  ~SketchOverlayController() override;

  // Draws the shapes on the display under the centre of their points (when no display is there,
  // on the display of the focused window; with none, nothing is drawn). Step ink of this call
  // stays at least `stepSeconds`.
  RenderResult draw(const std::vector<SketchPlan::Shape>& shapes, double stepSeconds, bool clearSceneFirst);
  // Removes all ink with a short fade and closes the overlay.
  void clearAll();

  bool isPanelUp() const;
  Rect panelFrame() const { return screenFrame_; }
  // The ink now on the canvas (fading ink included until it is removed), in drawing order.
  std::vector<const InkItem*> ink() const;
  std::size_t sceneCount() const { return scene_.size(); }
  std::size_t stepCount() const { return step_.size(); }
  // Seconds of the canvas clock (what `InkItem` timings are measured in).
  double now() const;
  // Renders the canvas as it shows now (for tests and the benchmark's checks).
  void paintCanvas(QPainter& painter) const;

 signals:
  void changed();

 private:
  using Ink = std::shared_ptr<InkItem>;
  bool ensurePanel(Point coveringTopLeft);
  void fadeOutAndRemove(const Ink& ink);
  void dismissPanelIfEmpty(bool afterFade);
  void onApplicationActivated(const std::optional<platform::RunningApplication>& app);
  void tick();
  // Keeps redrawing until `until` (canvas seconds): while strokes grow, tints and pills appear,
  // captions type and ink fades.
  void animateUntil(double until);

  Scheduler& scheduler_;
  const Clock& clock_;
  platform::Screens& screens_;
  platform::Workspace* workspace_;
  platform::WindowSystem* windowSystem_;
  std::shared_ptr<OverlayWindow> panel_;
  Rect screenFrame_;
  std::vector<Ink> scene_;
  std::vector<Ink> step_;
  std::vector<Ink> fading_;  // faded out, removed once the fade is over
  std::vector<ScheduledWork> fadeTasks_;
  ScheduledWork sceneTTLTask_;
  ScheduledWork ticker_;
  double busyUntil_ = 0;
  std::optional<std::string> drawnOverID_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestro::guides
