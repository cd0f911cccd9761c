/*
 * Flies an arrow across a see-through panel by changing one model and repainting after each
 * change. point() stops earlier work, places the panel and starts fly(), which schedules its own
 * next step until the arrow rests. Four pieces of scheduled work share the model: flight, timed
 * dismissal, fade and the halo's breathing. A new point must cancel them all first, or an old one
 * would go on changing what the new one shows.
 */
#include "app/guides/pointer_overlay_controller.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "app/guides/guide_look.h"
#include "app/guides/overlay_window.h"
#include "app/guides/timeline.h"
#include "core/guides/guide_motion.h"
#include "platform/screens.h"

namespace kestro::guides {

PointerOverlayController::PointerOverlayController(Scheduler& scheduler, platform::Screens& screens,
                                                   platform::WindowSystem* windowSystem)
    : scheduler_(scheduler), screens_(screens), windowSystem_(windowSystem) {}

// The pending callbacks capture this, so none may stay in the scheduler.
PointerOverlayController::~PointerOverlayController() {
  flightWork_.cancel();
  dismissWork_.cancel();
  fadeWork_.cancel();
  breathWork_.cancel();
}

bool PointerOverlayController::isPanelUp() const { return panel_ && panel_->isPresented(); }

void PointerOverlayController::changed() {
  if (panel_) panel_->refresh();
  emit modelChanged();
}

void PointerOverlayController::ensurePanel(const Rect& frame) {
  if (!panel_) panel_ = std::make_unique<OverlayWindow>(windowSystem_, [this](QPainter& p) { paint(p); });
  panelFrame_ = frame;
  model_.panelAlpha = 1;
  panel_->present(toQtGlobal(frame));
}

void PointerOverlayController::point(const Rect& rect, std::optional<std::string> note, double seconds) {
  const auto screens = screens_.screens();
  const Point m = rect.center();
  auto screen = platform::screenContaining(screens, m);
  if (!screen) screen = platform::mainScreen(screens);
  // Leaves before anything is cancelled: a flight already under way goes on untouched.
  if (!screen) return;
  const Rect frame = screen->frame;
  const Size size = frame.size();
  // Into the panel's coordinates: x 2000 on a display that begins at 1440 becomes 560.
  const Rect local{rect.x - frame.x, rect.y - frame.y, rect.width, rect.height};

  // Before ensurePanel, which sets the alpha back to 1: a fade still running would lower it again
  // and then take the panel away.
  dismissWork_.cancel();
  flightWork_.cancel();
  fadeWork_.cancel();
  breathWork_.cancel();
  ensurePanel(frame);

  Flight f;
  // A visible arrow flies on from where it is, even in mid-flight. One that is fading no longer
  // counts as visible, so the flight starts at the top centre.
  f.start = model_.visible ? model_.position : Point{size.width * 0.5, PointerFlight::startY};
  f.rest = PointerFlight::restingSpot(local, size);
  f.target = local.center();
  f.control = PointerFlight::controlPoint(f.start, f.rest, size);
  f.seconds = PointerFlight::seconds(f.start, f.rest);
  f.steps = PointerFlight::steps(f.seconds);
  flight_ = f;

  // The note travels with the flight and enters the model only when the arrow rests.
  model_.note.reset();
  model_.resting = false;
  model_.visible = true;
  model_.position = f.start;
  changed();

  fly(f, std::move(note), 1);
  // The fade-out counts from now, flight included.
  dismissWork_ = scheduler_.after(seconds, [this] { fadeOut(); });
}

// Step 1 runs at once and each later one an interval after the last, so the settling call with
// step steps + 1 comes when the full time is over: 54 steps in 0.45 s are about 8.3 ms apart.
// Cancelling flightWork_ breaks the chain and leaves the arrow where it was.
void PointerOverlayController::fly(Flight f, std::optional<std::string> note, int step) {
  if (step > f.steps) {
    model_.position = f.rest;
    model_.scale = 1;
    // Aims from the resting spot at the target: 13 right and 13 down gives π/4.
    model_.angle = std::atan2(f.target.y - f.rest.y, f.target.x - f.rest.x);
    model_.resting = true;
    model_.note = std::move(note);
    breathPhase_ = 0;
    // The halo breathes while the arrow rests: redraw it a few times a second (not when the
    // pointer already faded while it was still flying).
    if (model_.visible) breathWork_ = scheduler_.every(1.0 / 30, [this] {
      breathPhase_ += 1.0 / 30;
      if (panel_) panel_->refresh();
    });
    changed();
    return;
  }
  auto frame = PointerFlight::frame(f.start, f.control, f.rest, step, f.steps);
  model_.position = frame.position;
  // A frame without an angle keeps the previous direction.
  if (frame.angle) model_.angle = *frame.angle;
  model_.scale = frame.scale;
  changed();
  flightWork_ = scheduler_.after(f.seconds / f.steps, [this, f, note = std::move(note), step]() mutable {
    fly(f, std::move(note), step + 1);
  });
}

void PointerOverlayController::fadeOut() {
  if (!panel_ || !model_.visible) return;
  // Cleared at the start of the fade, so a second call does nothing while the panel stays up for
  // another 0.3 s.
  model_.visible = false;
  fadeWork_.cancel();
  fadeWork_ = animate(
      scheduler_, 0.3,
      [this](double t) {
        model_.panelAlpha = 1 - t;
        changed();
      },
      [this] {
        if (model_.visible) return;  // a new point started meanwhile
        breathWork_.cancel();
        if (panel_) panel_->dismiss();
        // Full alpha with visible false is the idle state, in which paint() draws nothing.
        model_.panelAlpha = 1;
        emit modelChanged();
      });
}

// A note still travelling with the cancelled flight is never shown.
void PointerOverlayController::dismiss() {
  dismissWork_.cancel();
  flightWork_.cancel();
  fadeOut();
}

void PointerOverlayController::paint(QPainter& p) {
  if (!model_.visible && model_.panelAlpha >= 1) return;
  p.setOpacity(model_.panelAlpha);
  const QPointF at(model_.position.x, model_.position.y);

  // The halo breathes between 0.28 and 0.1 over 1.2 s while resting.
  double haloAlpha = 0.28;
  // Phase 0 gives 0.28, the same as in flight, so nothing jumps on landing; 0.6 s gives 0.19, 1.2
  // s gives 0.1, and at 2.4 s it is back at 0.28.
  if (model_.resting) haloAlpha = 0.28 - 0.18 * (1 - std::cos(std::numbers::pi * breathPhase_ / 1.2)) / 2;
  QRadialGradient halo(at, 22 + 6);
  halo.setColorAt(0, amber(haloAlpha));
  // Even colour out to radius 22, then fading to nothing over the last 6.
  halo.setColorAt(22.0 / 28, amber(haloAlpha));
  halo.setColorAt(1, amber(0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(at, 28, 28);

  // The arrow glyph points up; turn it toward the angle.
  p.save();
  p.translate(at);
  // An angle of 0 points right, so the upright glyph needs a quarter turn clockwise; π/4 becomes
  // 135 degrees.
  p.rotate((model_.angle + std::numbers::pi / 2) * 180 / std::numbers::pi);
  p.scale(model_.scale, model_.scale);
  QPainterPath arrow;
  arrow.moveTo(0, -13);
  arrow.lineTo(10, 12);
  arrow.lineTo(0, 6);
  arrow.lineTo(-10, 12);
  arrow.closeSubpath();
  // The wide stroke gets alpha 0.27 and the narrow one over it 0.45, which makes a glow that thins
  // outwards.
  for (int w : {10, 6}) {
    p.setPen(QPen(amber(0.9 / (w / 3.0)), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
  }
  QLinearGradient fill(0, -13, 0, 12);
  fill.setColorAt(0, QColor::fromRgbF(1.0f, 0.85f, 0.45f));
  fill.setColorAt(1, amber());
  p.setPen(QPen(QColor(0, 0, 0, 90), 1.5));
  p.setBrush(fill);
  p.drawPath(arrow);
  p.restore();

  // Drawn after restore(), so the note is neither turned nor scaled with the arrow.
  if (model_.note && model_.resting) drawNote(p, QString::fromStdString(*model_.note), at + QPointF(0, 38));
}

}  // namespace kestro::guides
