/*
 * Keeps one guide at a time as shared state that owns its window, and drives it with a fade, a
 * steady ticker and a delayed dismissal. highlight replaces that state outright, fadeOut animates
 * it away, and paint draws it from its geometry, alpha and clock. The fade and ticker callbacks
 * hold weak pointers, so work left from a replaced guide cannot touch its successor. Geometry
 * stays in global top-left points until the window is presented; paint works relative to the
 * panel's corner.
 */
#include "app/guides/guide_overlay_controller.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/guides/guide_look.h"
#include "app/guides/overlay_window.h"
#include "app/guides/timeline.h"
#include "platform/screens.h"

namespace kestro::guides {

namespace {
// How far inside the screen's edges a ring's stroke runs: its width and a little.
constexpr double kRingEdgeInset = 2.5;
}  // namespace

// Everything that lives and dies with one guide. Its address stays fixed while it is up, because
// the window's paint callback keeps a plain pointer to it.
struct GuideOverlayController::Shown {
  Guide guide;
  std::unique_ptr<OverlayWindow> window;
  ScheduledWork alphaWork;
  ScheduledWork ticker;
  double clock = 0;  // seconds since it came up, for the repeating animations
};

std::optional<GuideOverlayController::Style> GuideOverlayController::styleFrom(std::string_view raw) {
  if (raw == "ring") return Style::Ring;
  if (raw == "arrow") return Style::Arrow;
  if (raw == "underline") return Style::Underline;
  return std::nullopt;
}

GuideOverlayController::GuideOverlayController(Scheduler& scheduler, platform::Screens& screens,
                                               platform::WindowSystem* windowSystem)
    : scheduler_(scheduler), screens_(screens), windowSystem_(windowSystem) {}

GuideOverlayController::~GuideOverlayController() {
  // This callback holds a plain this, so it must not run once the controller is gone.
  dismissWork_.cancel();
  if (shown_) {
    shown_->alphaWork.cancel();
    shown_->ticker.cancel();
  }
}

std::optional<GuideOverlayController::Guide> GuideOverlayController::current() const {
  if (!shown_) return std::nullopt;
  return shown_->guide;
}

void GuideOverlayController::highlight(const Rect& rect, std::optional<std::string> note, double seconds,
                                       Style style) {
  // The screen is settled before the old guide is touched; that order is what lets the old one
  // stay when there is no display. A target whose centre is on no screen uses the main one.
  const auto screens = screens_.screens();
  auto screen = platform::screenContaining(screens, rect.center());
  if (!screen) screen = platform::mainScreen(screens);
  if (!screen) return;

  dismissWork_.cancel();
  if (shown_) {
    // Replaced at once, without a fade.
    shown_->alphaWork.cancel();
    shown_->ticker.cancel();
    shown_->window->dismiss();
    shown_.reset();
  }

  auto shown = std::make_shared<Shown>();
  Guide& g = shown->guide;
  g.target = rect;
  g.panel = GuideShapes::panelFrame(rect, style);
  g.style = style;
  if (note && !note->empty()) g.note = std::move(note);
  g.ring = GuideShapes::ringOutline(rect.size());
  g.ringBounds = screen->frame.insetBy(kRingEdgeInset, kRingEdgeInset);
  g.labelBelow = GuideShapes::ringLabelBelow(rect, screen->frame);
  // An arrow's note hangs from its tail instead, so it takes no shift and does not widen the
  // panel.
  if (g.note && style != Style::Arrow) {
    // The panel widens to hold a note pulled in from the screen's edge (and its shadow).
    const double width = noteSize(QString::fromStdString(*g.note)).width();
    g.noteShift = GuideShapes::noteShift(rect.center().x, width, screen->frame);
    const double left = rect.center().x + g.noteShift - width / 2 - 8;
    const double right = rect.center().x + g.noteShift + width / 2 + 8;
    // Taken before panel.x moves, since maxX depends on it. A panel from -36 to 76 around centre
    // 20, with a 100-point note shifted by 40, needs 2 to 118: x stays -36 and the width becomes
    // 154.
    const double panelRight = std::max(g.panel.maxX(), right);
    g.panel.x = std::min(g.panel.x, left);
    g.panel.width = panelRight - g.panel.x;
  }
  g.alpha = 0;
  Shown* raw = shown.get();
  // A plain pointer, because the guide owns the window: a shared one held by the window's callback
  // would form a cycle and keep both alive.
  shown->window = std::make_unique<OverlayWindow>(windowSystem_, [this, raw](QPainter& p) { paint(*raw, p); });
  ++panelsMade_;
  shown_ = shown;
  shown->window->present(toQtGlobal(g.panel));

  std::weak_ptr<Shown> weak = shown;
  shown->alphaWork = animate(scheduler_, 0.18, [this, weak](double t) {
    if (auto s = weak.lock()) {
      s->guide.alpha = t;
      s->window->refresh();
      emit changed();
    }
  });
  // The ring's ripple, the arrow's bob and the bar's breathing repeat while the guide is up.
  shown->ticker = scheduler_.every(1.0 / kFramesPerSecond, [weak] {
    if (auto s = weak.lock()) {
      // Advances by a fixed step per tick, not by measured time.
      s->clock += 1.0 / kFramesPerSecond;
      s->window->refresh();
    }
  });
  const double delay = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
  // Counted from this call, so the 0.18 s fade-in is part of the delay.
  dismissWork_ = scheduler_.after(delay, [this] { fadeOut(); });
  emit changed();
}

// Fades from the current alpha, so a guide caught halfway in does not flash to full first: from
// 0.5, the middle of the fade is at 0.25. The duration is 0.35 s whatever the starting alpha, and
// a call during a fade starts a new one from where it stands.
void GuideOverlayController::fadeOut() {
  if (!shown_) return;
  std::weak_ptr<Shown> weak = shown_;
  const double from = shown_->guide.alpha;
  shown_->guide.fading = true;
  shown_->alphaWork.cancel();
  shown_->alphaWork = animate(
      scheduler_, 0.35,
      [this, weak, from](double t) {
        if (auto s = weak.lock()) {
          s->guide.alpha = from * (1 - t);
          s->window->refresh();
          emit changed();
        }
      },
      [this, weak] {
        // Only the very panel that faded goes; a newer guide stays.
        auto s = weak.lock();
        if (!s || s != shown_) return;
        s->ticker.cancel();
        s->window->dismiss();
        // The local s still holds the guide, so it outlives the signal below, while listeners
        // already see current() as empty.
        shown_.reset();
        emit changed();
      });
  emit changed();
}

void GuideOverlayController::dismiss() {
  // Otherwise the pending timer could fire during this fade and start it over.
  dismissWork_.cancel();
  fadeOut();
}

namespace {

void strokeOutline(QPainter& p, const GuideShapes::RingOutline& ring, QRectF box, double width, QColor color) {
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  if (ring.ellipse) p.drawEllipse(box);
  else p.drawRoundedRect(box, ring.cornerRadius, ring.cornerRadius);
}

// A glow: the same stroke a few times, wider and fainter.
void glowOutline(QPainter& p, const GuideShapes::RingOutline& ring, QRectF box, double width) {
  // Widest and faintest first, so the solid stroke lands on top. For a 3.5-point ring the glow
  // widths are 15.5, 11.5 and 7.5.
  for (int i = 3; i >= 1; --i) strokeOutline(p, ring, box, width + i * 4, amber(0.8 / (i * 3)));
  strokeOutline(p, ring, box, width, amber());
}

}  // namespace

void GuideOverlayController::paint(const Shown& shown, QPainter& p) {
  const Guide& g = shown.guide;
  // Scales the opacity of all that follows, the note included, so the colours below need not know
  // about the fade.
  p.setOpacity(g.alpha);
  // The target's centre in the panel's own coordinates (the panel's middle unless a note
  // widened it).
  const QPointF c(g.target.center().x - g.panel.x, g.target.center().y - g.panel.y);
  const double w = g.target.width, h = g.target.height;
  // The extra is the total for both sides: an extra width of 20 puts the box 10 points beyond the
  // target on each side.
  auto boxAround = [&](Size extra) {
    return QRectF(c.x() - (w + extra.width) / 2, c.y() - (h + extra.height) / 2, w + extra.width, h + extra.height);
  };
  // A ring that would leave the screen runs along its edge instead: cut to the screen, drawn as a
  // rounded rectangle (a cut ellipse would cross the target).
  const QRectF bounds(g.ringBounds.x - g.panel.x, g.ringBounds.y - g.panel.y, g.ringBounds.width, g.ringBounds.height);
  auto ringOn = [&](const QRectF& box) -> std::pair<GuideShapes::RingOutline, QRectF> {
    if (bounds.isEmpty() || bounds.contains(box)) return {g.ring, box};
    const QRectF cut = box.intersected(bounds);
    // The radius shrinks with the cut box so that opposite corners never overlap: a box cut to 12
    // points high gets 6, not 9.
    return {GuideShapes::RingOutline{false, std::min({9.0, cut.width() / 2, cut.height() / 2})}, cut};
  };
  QString note = g.note ? QString::fromStdString(*g.note) : QString();

  switch (g.style) {
    case Style::Ring: {
      // The ripple grows outward and fades over 1.1 s, then starts again (ease-out).
      double t = std::fmod(shown.clock, 1.1) / 1.1;
      // Fast at first, then slowing: at 0.55 s, t is 0.5 and e is 0.75, so the ripple has done
      // three quarters of its growth and its opacity is down to about 0.14.
      double e = 1 - (1 - t) * (1 - t);
      Size rest = GuideShapes::ringExtra(g.ring), grown = GuideShapes::rippleExtra(g.ring);
      Size extra{rest.width + (grown.width - rest.width) * e, rest.height + (grown.height - rest.height) * e};
      const auto [rippleOutline, rippleBox] = ringOn(boxAround(extra));
      strokeOutline(p, rippleOutline, rippleBox, 3, amber(0.55 * (1 - e)));
      const auto [ringOutline, ringBox] = ringOn(boxAround(rest));
      glowOutline(p, ringOutline, ringBox, 3.5);
      // The sign picks the side: for a target 20 points high, the note's centre is 44 points below
      // or above the target's.
      if (!note.isEmpty()) drawNote(p, note, c + QPointF(g.noteShift, (g.labelBelow ? 1 : -1) * (h / 2 + 34)));
      break;
    }
    case Style::Arrow: {
      auto [tail, tip] = GuideShapes::arrowTailAndTip({c.x() - w / 2, c.y() - h / 2, w, h});
      // Bobs 10 points along its own direction, 0.55 s each way.
      double phase = std::fmod(shown.clock, 1.1) / 0.55;
      // Folds the phase, which runs from 0 to 2, into a rise and a fall; the cosine then softens
      // both turning points. At 0.275 s the shift is 5 points each way. The arrow starts 10 points
      // right and down and reaches its resting place at 0.55 s.
      double s = phase <= 1 ? phase : 2 - phase;
      double eased = (1 - std::cos(std::numbers::pi * s)) / 2;
      QPointF shift(10 * (1 - eased), 10 * (1 - eased));
      QPainterPath arrow;
      arrow.moveTo(QPointF(tail.x, tail.y) + shift);
      arrow.lineTo(QPointF(tip.x, tip.y) + shift);
      const double theta = std::atan2(tip.y - tail.y, tip.x - tail.x);
      // Each head stroke leaves the tip 150 degrees from the pointing direction, which is 30
      // degrees off the shaft, and runs back 16 points.
      for (double spread : {5 * std::numbers::pi / 6, -5 * std::numbers::pi / 6}) {
        arrow.moveTo(QPointF(tip.x, tip.y) + shift);
        arrow.lineTo(QPointF(tip.x + 16 * std::cos(theta + spread), tip.y + 16 * std::sin(theta + spread)) + shift);
      }
      for (int i = 3; i >= 1; --i) {
        p.setPen(QPen(amber(0.8 / (i * 3)), 4 + i * 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(arrow);
      }
      p.setPen(QPen(amber(), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(arrow);
      if (!note.isEmpty()) drawNote(p, note, QPointF(tail.x, tail.y + 26));
      break;
    }
    case Style::Underline: {
      double phase = std::fmod(shown.clock, 1.6) / 0.8;
      double s = phase <= 1 ? phase : 2 - phase;
      // Swings between 0.5 at the start of a cycle and 0.95 at 0.8 s, passing 0.725 at 0.4 s. The
      // glow around the bar keeps its strength.
      double opacity = 0.5 + 0.45 * (1 - std::cos(std::numbers::pi * s)) / 2;
      Rect bar = GuideShapes::underlineBar({c.x() - w / 2, c.y() - h / 2, w, h});
      QRectF r(bar.x, bar.y, bar.width, bar.height);
      p.setPen(Qt::NoPen);
      for (int i = 3; i >= 1; --i) {
        p.setBrush(amber(0.8 / (i * 3)));
        p.drawRoundedRect(r.adjusted(-i * 2, -i * 2, i * 2, i * 2), 2.5 + i * 2, 2.5 + i * 2);
      }
      p.setBrush(amber(opacity));
      p.drawRoundedRect(r, 2.5, 2.5);
      if (!note.isEmpty()) drawNote(p, note, c + QPointF(g.noteShift, h / 2 + 38));
      break;
    }
  }
}

}  // namespace kestro::guides
