/*
 * Decides which display gets the ink, how long the ink lives and when the overlay window is open.
 * draw() finds or opens the panel, lays the shapes out and files them as scene or step ink; the
 * panel paints through paintCanvas. Ink leaves by way of fadeOutAndRemove, which moves it to
 * fading_ and drops it after the fade, and dismissPanelIfEmpty closes the panel a little later if
 * no new ink has arrived. A ticker refreshes the panel while something still changes.
 */
#include "app/guides/sketch_overlay_controller.h"

#include <QPainter>

#include <algorithm>

#include "app/guides/guide_look.h"
#include "app/guides/overlay_window.h"
#include "core/guides/sketch_geometry.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace kestro::guides {

SketchOverlayController::SketchOverlayController(Scheduler& scheduler, const Clock& clock,
                                                 platform::Screens& screens, platform::Workspace* workspace,
                                                 platform::WindowSystem* windowSystem)
    : scheduler_(scheduler), clock_(clock), screens_(screens), workspace_(workspace), windowSystem_(windowSystem) {
  if (workspace_)
    connect(workspace_, &platform::Workspace::applicationActivated, this,
            &SketchOverlayController::onApplicationActivated);
  // Ink coordinates and screenFrame_ belong to the old display layout, so the ink cannot simply
  // stay.
  connect(&screens_, &platform::Screens::changed, this, [this] {
    if (panel_) clearAll();
  });
}

// The removal after a fade and the closing of the panel are scheduled without keeping a handle, so
// they cannot be cancelled here. They hold a weak pointer to alive_ instead and return once it has
// expired.
SketchOverlayController::~SketchOverlayController() {
  *alive_ = false;
  for (auto& t : fadeTasks_) t.cancel();
  sceneTTLTask_.cancel();
  ticker_.cancel();
}

double SketchOverlayController::now() const {
  return std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
}

bool SketchOverlayController::isPanelUp() const { return panel_ && panel_->isPresented(); }

// This is also the stacking order in paintCanvas: scene ink lowest, then step ink, then fading
// ink. The raw pointers last only as long as the lists hold the items.
std::vector<const InkItem*> SketchOverlayController::ink() const {
  std::vector<const InkItem*> out;
  for (const auto* list : {&scene_, &step_, &fading_})
    for (const Ink& i : *list) out.push_back(i.get());
  return out;
}

void SketchOverlayController::paintCanvas(QPainter& painter) const {
  paintInk(painter, ink(), now());
}

void SketchOverlayController::onApplicationActivated(const std::optional<platform::RunningApplication>& app) {
  // Returning to the application that was drawn over, or one without an id, clears nothing.
  if (!panel_ || !drawnOverID_ || !app || app->id.empty() || app->id == *drawnOverID_) return;
  clearAll();
}

bool SketchOverlayController::ensurePanel(Point p) {
  const auto screens = screens_.screens();
  if (screens.empty()) return false;
  auto screen = platform::screenContaining(screens, p);
  // Off every screen: the screen with keyboard focus, the one that holds the focused window
  // (whichever application owns it); with none, nothing is drawn.
  if (!screen && workspace_) {
    // The window frame is in pixels, unlike p, hence the lookup by pixel.
    if (const auto window = workspace_->frontmostWindowPixelFrame())
      screen = platform::screenContainingPixel(screens, window->center());
  }
  if (!screen) return false;
  const Rect frame = screen->frame;
  // On the same display the panel is kept, and the ink already there continues.
  if (panel_ && frame == screenFrame_) return true;
  if (panel_) {
    // The ink was on another display: it goes, and so does that display's overlay, at once.
    clearAll();
    // clearAll has just scheduled a delayed closing, but for this panel: the callback compares it
    // with panel_ and leaves the new one alone.
    panel_->dismiss();
    panel_.reset();
    fading_.clear();
  }
  std::weak_ptr<bool> alive = alive_;
  panel_ = std::make_shared<OverlayWindow>(windowSystem_, [this, alive](QPainter& painter) {
    if (alive.lock()) paintCanvas(painter);
  });
  screenFrame_ = frame;
  panel_->present(toQtGlobal(frame));
  return true;
}

SketchOverlayController::RenderResult SketchOverlayController::draw(const std::vector<SketchPlan::Shape>& shapes,
                                                                    double stepSeconds, bool clearSceneFirst) {
  if (clearSceneFirst) clearAll();
  if (shapes.empty()) return {};

  std::vector<Point> all;
  // One box covers the points of the whole call, so its shapes go to a single display even if they
  // span two.
  for (const auto& s : shapes) all.insert(all.end(), s.points.begin(), s.points.end());
  const Rect box = SketchGeometry::boundingBox(all);
  if (!ensurePanel(box.center())) return {};

  // Has to follow ensurePanel, whose clearAll would wipe the id on a change of display. Without an
  // id, later activations clear nothing.
  drawnOverID_.reset();
  if (workspace_)
    if (auto app = workspace_->frontmostApplication(); app && !app->id.empty()) drawnOverID_ = app->id;

  const auto schedule = SketchGeometry::schedule(shapes);
  const double start = now();
  const QRectF bounds(0, 0, screenFrame_.width, screenFrame_.height);
  std::vector<Ink> stepsOfCall;
  // Becomes the last moment at which this call's ink still changes. For a caption of 20 characters
  // beginning at 0.8 s, the typing term is 0.8 + 1.4 + 0.15 = 2.35 s after the start.
  double busy = start;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    auto item = layOutInk(shapes[i], screenFrame_.origin(), bounds, start + schedule.offsets[i]);
    if (!item) continue;
    auto ink = std::make_shared<InkItem>(std::move(*item));
    // The tint appears 0.3 s after the outline, the pill 0.15 s after its start, and the caption
    // types one character per 70 ms.
    busy = std::max({busy, ink->begin + ink->duration + 0.3, ink->begin + 0.07 * ink->characters + 0.15});
    if (ink->persist == SketchPlan::Persist::Scene) scene_.push_back(ink);
    else stepsOfCall.push_back(ink);
  }

  step_.insert(step_.end(), stepsOfCall.begin(), stepsOfCall.end());
  if (!stepsOfCall.empty()) {
    std::weak_ptr<bool> alive = alive_;
    // The ink stays 1.5 s after the last stroke or for stepSeconds, whichever is longer: a 6 s
    // schedule with a 6.5 s step fades at 7.5 s. The callback holds its own copy of the list, so
    // erasing from step_ does not disturb the loop.
    fadeTasks_.push_back(scheduler_.after(std::max(schedule.total + 1.5, stepSeconds), [this, alive, stepsOfCall] {
      if (!alive.lock()) return;
      // This call's own ink only.
      for (const Ink& ink : stepsOfCall) {
        fadeOutAndRemove(ink);
        step_.erase(std::remove(step_.begin(), step_.end(), ink), step_.end());
      }
      dismissPanelIfEmpty(true);
    }));
  }

  // Each call that gets this far restarts the lifetime of everything on the canvas; an empty call,
  // or one with no display, does not. The destructor cancels this handle, so the callback needs no
  // alive check.
  sceneTTLTask_.cancel();
  sceneTTLTask_ = scheduler_.after(sceneTTLSeconds, [this] { clearAll(); });

  animateUntil(busy);
  if (panel_) panel_->refresh();
  emit changed();

  RenderResult result;
  result.totalSeconds = schedule.total;
  for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
    if (it->kind != SketchPlan::Kind::Label) {
      result.traceOutline = SketchGeometry::outline(*it);
      break;
    }
  return result;
}

void SketchOverlayController::animateUntil(double until) {
  // Only ever moves later, so a short fade cannot stop the redrawing of a longer stroke.
  busyUntil_ = std::max(busyUntil_, until);
  if (!ticker_.isActive()) ticker_ = scheduler_.every(1.0 / 60, [this] { tick(); });
}

void SketchOverlayController::tick() {
  // Refreshes before testing the time, so one last frame shows the finished state.
  if (panel_ && panel_->isPresented()) panel_->refresh();
  // Ink that stands still needs no redrawing.
  if (!panel_ || now() >= busyUntil_) ticker_.cancel();
}

void SketchOverlayController::fadeOutAndRemove(const Ink& ink) {
  const double t = now();
  // Read before fadeStart changes, because opacity() depends on both fields.
  ink->fadeFrom = ink->opacity(t);
  ink->fadeStart = t;
  fading_.push_back(ink);
  // The 0.35 here and in the timer below must match kFadeSeconds in sketch_ink.cpp; a longer fade
  // there would be cut off.
  animateUntil(t + 0.35);
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(0.35, [this, alive, ink] {
    if (!alive.lock()) return;
    fading_.erase(std::remove(fading_.begin(), fading_.end(), ink), fading_.end());
    if (panel_) panel_->refresh();
    emit changed();
  });
}

void SketchOverlayController::clearAll() {
  // A pending step fade holds its own list of ink and would put it into fading_ a second time.
  for (auto& t : fadeTasks_) t.cancel();
  fadeTasks_.clear();
  sceneTTLTask_.cancel();
  for (const Ink& ink : scene_) fadeOutAndRemove(ink);
  for (const Ink& ink : step_) fadeOutAndRemove(ink);
  scene_.clear();
  step_.clear();
  drawnOverID_.reset();
  // Must follow the clearing of both lists, as it returns at once while either holds ink.
  dismissPanelIfEmpty(true);
  emit changed();
}

void SketchOverlayController::dismissPanelIfEmpty(bool afterFade) {
  if (!scene_.empty() || !step_.empty() || !panel_) return;
  std::weak_ptr<OverlayWindow> panel = panel_;
  std::weak_ptr<bool> alive = alive_;
  // Waits 0.1 s beyond the 0.35 s fade. The conditions are tested again afterwards, since a draw()
  // during the wait may have added ink or replaced the panel.
  scheduler_.after(afterFade ? 0.45 : 0, [this, alive, panel] {
    if (!alive.lock()) return;
    auto held = panel.lock();
    if (!held || held != panel_ || !scene_.empty() || !step_.empty()) return;
    panel_->dismiss();
    panel_.reset();
    fading_.clear();
    ticker_.cancel();
    emit changed();
  });
}

}  // namespace kestro::guides
