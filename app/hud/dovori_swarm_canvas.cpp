/*
 * Draws the swarm's grains and text labels on an overlay that lets clicks through. While the
 * watched widget can be seen, a timer ticks the model with the clock's time and requests a repaint
 * of the whole widget. paintSwarm composes the grains in an off-screen layer, places it with a
 * single drawImage and puts the labels on top. The raster and the layer belong to the caller and
 * are kept from one paint to the next.
 */
#include "app/hud/dovori_swarm_canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <chrono>

#include "app/base/clock.h"
#include "app/hud/animation_visibility.h"
#include "app/hud/vector_state.h"
#include "app/hud/hud_font.h"
#include "core/hud/dovori_swarm_model.h"

namespace kestro {
namespace {

constexpr int kFrameIntervalMs = 17;

// Built on first use, because a QFont needs the application object to exist. Measuring and
// painting share it; with different fonts the text would not fit its pill.
const QFont& labelFont() {
  static const QFont font = hudFont(12.5, QFont::DemiBold);
  return font;
}

QRectF measure(const QString& text) {
  return QFontMetricsF(labelFont()).boundingRect(QRectF(0, 0, 320, 60), Qt::TextWordWrap, text);
}

}  // namespace

DovoriSwarmCanvas::DovoriSwarmCanvas(DovoriSwarmModel& model, QWidget* parent)
    : DovoriSwarmCanvas(model, Clock::system(), parent) {}

DovoriSwarmCanvas::DovoriSwarmCanvas(DovoriSwarmModel& model, const Clock& clock, QWidget* parent,
                                     QWidget* shownIn)
    : QWidget(parent), model_(model), clock_(clock), timer_(new QTimer(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the overlay never takes clicks
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kFrameIntervalMs);
  connect(timer_, &QTimer::timeout, this, &DovoriSwarmCanvas::frame);
  // Visibility is judged on shownIn when one is given, so the timer can follow another widget than
  // the canvas itself.
  auto* visibility = new AnimationVisibility(shownIn ? *shownIn : *this);
  connect(visibility, &AnimationVisibility::changed, this, [this](bool seen) {
    if (seen) timer_->start();
    else timer_->stop();
  });
  // The signal reports changes only, so a widget that can already be seen needs this first start.
  if (visibility->canBeSeen()) timer_->start();
}

bool DovoriSwarmCanvas::isRunning() const { return timer_->isActive(); }

void DovoriSwarmCanvas::frame() {
  settleVectorState();
  auto now = std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
  // Gets the absolute time, not a step: after a spell unseen, the first tick spans the entire gap.
  model_.tick(now);
  update();
  // update only schedules the paint, so listeners hear this before the new frame is on screen.
  emit framed();
}

QRectF DovoriSwarmCanvas::labelPill(const SwarmLabel& label) {
  QRectF text = measure(QString::fromStdString(label.text));
  double w = text.width();
  double h = text.height();
  // Adds 11 points left and right and 5.5 above and below: text of 60 by 16 centred at (100, 50)
  // gives a pill at (59, 36.5) sized 82 by 27.
  return {label.at.x - w / 2 - 11, label.at.y - h / 2 - 5.5, w + 22, h + 11};
}

void DovoriSwarmCanvas::paintSwarm(QPainter& painter, const DovoriSwarmModel& model,
                                   DiscRaster& raster, QImage& layer) {
  // Alpha decides only whether a grain is drawn, never how transparent it is.
  auto drawn = [](const SwarmGrain& g) {
    return g.alpha > 0.03 && g.phase != SwarmGrain::Phase::done;
  };
  QRectF bounds;
  for (const auto& g : model.grains) {
    if (!drawn(g)) continue;
    // The reach of a grain is its radius, the halo's 1.1 and one spare point for soft edges; size
    // 2 gives 4.1.
    double r = g.size + 1.1 + 1;
    bounds |= QRectF(g.x - r, g.y - r, 2 * r, 2 * r);
  }
  // With no grain to draw the layer is left untouched, but the labels below are still painted.
  if (!bounds.isEmpty()) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QRect area = bounds.toAlignedRect();
    const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
    if (layer.width() < pixels.width() || layer.height() < pixels.height() ||
        layer.devicePixelRatio() != ratio) {
      // The layer grows and never shrinks, which avoids reallocating as the swarm changes shape:
      // 200 by 150 pixels asked for 300 by 100 becomes 300 by 150.
      layer = QImage(pixels.expandedTo(layer.size()), QImage::Format_ARGB32_Premultiplied);
      layer.setDevicePixelRatio(ratio);
    }
    // Needed for a reused layer, which holds the previous paint, as well as for a new one, whose
    // memory is uninitialised.
    DiscRaster::clear(layer);
    raster.begin(layer);
    const double ox = area.left();
    const double oy = area.top();
    auto fillTone = [&](const QColor& colour, auto inTone, double grow) {
      for (const auto& g : model.grains) {
        // Shifts the grains so that the area's top left corner falls on the layer's origin;
        // drawImage below shifts them back.
        if (drawn(g) && inTone(g)) raster.addDisc(g.x - ox, g.y - oy, g.size + grow);
      }
      raster.fill(colour);
    };
    // The halo first, then the tones from dark to light: every dot over every halo.
    fillTone(QColor::fromRgbF(1, 1, 1, 0.4f), [](const SwarmGrain&) { return true; }, 1.1);
    fillTone(QColor::fromRgbF(0.043f, 0.043f, 0.047f, 0.95f),
             [](const SwarmGrain& g) { return g.shade < 2; }, 0);
    fillTone(QColor::fromRgbF(0.2f, 0.2f, 0.21f, 0.9f),
             [](const SwarmGrain& g) { return g.shade == 2 || g.shade == 3; }, 0);
    fillTone(QColor::fromRgbF(0.4f, 0.4f, 0.42f, 0.85f),
             [](const SwarmGrain& g) { return g.shade >= 4; }, 0);
    // The layer may be larger than this paint needs, so only the part in use is copied, measured
    // in pixels.
    painter.drawImage(QPointF(ox, oy), layer, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }

  // These settings stay on the caller's painter afterwards; a caller that goes on drawing must
  // save and restore its own.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setFont(labelFont());
  for (const auto& label : model.labels) {
    // A label shows from the moment the model's clock reaches appearAfter, equality included.
    if (label.appearAfter > model.clock) continue;
    QRectF pill = labelPill(label);
    // Half the height rounds the ends fully: a pill 27 points tall gets a radius of 13.5.
    double radius = pill.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(pill, radius, radius);
    painter.fillPath(capsule, QColor::fromRgbF(0.043f, 0.043f, 0.051f, 0.86f));
    painter.strokePath(capsule, QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.5));
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(label.text));
    painter.setPen(Qt::NoPen);
  }
}

void DovoriSwarmCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintSwarm(painter, model_, raster_, layer_);
}

}  // namespace kestro
