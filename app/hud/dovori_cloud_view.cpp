/*
 * Turns model ticks into pixels: a timer calls frame, which advances the model, redraws the grains
 * into a canvas kept between frames and asks Qt to repaint only what changed. paintEvent copies
 * from that canvas and renders again just when its size or pixel ratio no longer fits. Input from
 * the setters and the mouse waits in members or in the engine for the next tick, and quicken keeps
 * that tick from waiting out the calm interval. The timer's state follows isAnimating, so a change
 * to one of its terms must be followed by updateTimer.
 */
#include "app/hud/dovori_cloud_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/base/clock.h"
#include "app/hud/animation_visibility.h"
#include "app/hud/ink_region.h"
#include "app/hud/vector_state.h"
#include "app/hud/dovori_cloud_model.h"

namespace kestro {
namespace {

// The most device-pixel rows Qt's raster engine blends on the calling thread.
constexpr int kBlendRows = 64;

double seconds(MonoTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

DovoriCloudView::DovoriCloudView(DovoriCloudModel& model, QWidget* parent)
    : DovoriCloudView(model, Clock::system(), parent) {}

// The model and the clock are held by reference, so both must outlive the view.
DovoriCloudView::DovoriCloudView(DovoriCloudModel& model, const Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock), timer_(new QTimer(this)), visibility_(new AnimationVisibility(*this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  // Without tracking, Qt sends move events only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kFrameIntervalMs);
  connect(timer_, &QTimer::timeout, this, &DovoriCloudView::frame);
  connect(&model_, &DovoriCloudModel::settledHiddenChanged, this, [this] { updateTimer(); });
  connect(visibility_, &AnimationVisibility::changed, this, [this] { updateTimer(); });
  updateTimer();
}

DovoriCloudView::~DovoriCloudView() = default;

void DovoriCloudView::setActivity(DovoriActivity activity) {
  if (activity != activity_) quicken();
  activity_ = activity;
}

void DovoriCloudView::setAmp(double amp) {
  // Compares with the level the engine holds, not with the last amp_ passed in: repeating a value
  // still quickens while the engine is further than kSteadyLevel from it.
  if (std::abs(amp - model_.engine().amp) > DovoriEngine::kSteadyLevel) quicken();
  amp_ = amp;
}

void DovoriCloudView::setPresented(bool presented) {
  if (presented != presented_) quicken();
  presented_ = presented;
  updateTimer();
}

void DovoriCloudView::setAnimated(bool animated) {
  animated_ = animated;
  updateTimer();
}

bool DovoriCloudView::isAnimating() const {
  // A dismissed cloud keeps its frames until settledHidden is published, or it would freeze
  // halfway through hiding. Presenting it again animates at once, even while settledHidden still
  // reads true from the last hide.
  return animated_ && !(!presented_ && model_.settledHidden()) && visibility_->canBeSeen();
}

int DovoriCloudView::frameInterval() const { return timer_->interval(); }

void DovoriCloudView::updateTimer() {
  if (isAnimating()) {
    // A running timer is left alone, because starting it again would push the next frame back. A
    // stopped one may still hold the calm interval, so it restarts at the full rate.
    if (!timer_->isActive()) {
      timer_->setInterval(kFrameIntervalMs);
      timer_->start();
    }
  } else {
    timer_->stop();
  }
}

void DovoriCloudView::quicken() {
  // Setting the interval of an active QTimer restarts its countdown. Without the check, a stream
  // of pointer moves closer together than 17 ms would keep postponing the frame.
  if (timer_->interval() != kFrameIntervalMs) timer_->setInterval(kFrameIntervalMs);
}

void DovoriCloudView::frame() {
  settleVectorState();
  model_.tick(seconds(clock_.monotonicNow()), activity_, amp_, presented_);
  const QRect changed = renderCanvas();
  if (!changed.isEmpty()) {
    const qreal ratio = canvas_.devicePixelRatio();
    // Pixels become points here, rounded outward so that no edge is missed: at ratio 1.5, pixels
    // 100 to 110 become points 66 to 74.
    update(QRectF(changed.x() / ratio, changed.y() / ratio, changed.width() / ratio, changed.height() / ratio)
               .toAlignedRect());
  }
  // Asked after the tick, so the wait before the next frame suits the state just drawn.
  const int interval = model_.isCalm() ? kCalmFrameIntervalMs : kFrameIntervalMs;
  if (timer_->interval() != interval) timer_->setInterval(interval);
  // Comes after the canvas is complete, so a listener that calls drawnRegion gets this frame's
  // grains; the paint event itself is still to come.
  if (!changed.isEmpty()) emit framed();
}

QRegion DovoriCloudView::drawnRegion() {
  if (canvas_.isNull()) return {};
  if (!drawnKnown_) {
    // Only where the grains are: the rest of the canvas is clear.
    drawn_ = inkRegion(canvas_, ink_);
    drawnKnown_ = true;
  }
  return drawn_;
}

QRect DovoriCloudView::renderCanvas() {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // Starts from the previous frame's pixels, since places the grains have left must be repainted
  // too: old columns 10 to 50 and new ones 20 to 60 give 10 to 60.
  QRect changed = ink_;
  if (canvas_.size() != pixels || canvas_.devicePixelRatio() != ratio) {
    canvas_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas_.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, so it is cleared whole, and all of it counts as
    // changed.
    DiscRaster::clear(canvas_);
    changed = canvas_.rect();
  } else {
    // Everything else is clear already.
    DiscRaster::clear(canvas_, ink_);
  }
  paintCloud(canvas_, model_.engine(), model_.contrastMix(), scratch_, raster_);
  // Must cover every pixel just painted: the next frame clears nothing else, and a grain outside
  // it would leave a trail.
  ink_ = raster_.paintedPixels();
  drawnKnown_ = false;
  return changed | ink_;
}

QRectF DovoriCloudView::interactionSurface() const {
  const DovoriGeometry& g = model_.engine().geo;
  // For a halfSpan of 180 and a notchH of 24 in a view 516 points wide, the surface is 440 by 120
  // and starts at x = 38.
  double w = 2 * (g.halfSpan + 40);
  double h = g.notchH + 96;
  return {width() / 2.0 - w / 2, 0, w, h};
}

// Paints over whatever the image already holds; clearing it is the caller's job. The bucket number
// yields both shade and opacity, so all dots of a bucket share one colour and one fill.
void DovoriCloudView::paintCloud(QImage& image, const DovoriEngine& engine, double contrastMix,
                                 DovoriFrame& scratch, DiscRaster& raster) {
  collectDovoriFrame(engine, contrastMix, scratch);
  raster.begin(image);
  for (int b = 0; b < DovoriFrame::kBuckets; ++b) {
    const auto& dots = scratch.buckets[static_cast<std::size_t>(b)];
    if (dots.empty()) continue;
    for (const auto& d : dots) raster.addDisc(d.x, d.y, d.r);
    const DovoriRgb& c = scratch.colours[static_cast<std::size_t>(DovoriFrame::shadeOf(b))];
    raster.fill(QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g),
                                 static_cast<float>(c.b),
                                 static_cast<float>(DovoriFrame::opacityOf(b))));
  }
}

void DovoriCloudView::paintEvent(QPaintEvent* event) {
  // A canvas of another size (a resize, another screen) is drawn again; otherwise the last frame.
  if (canvas_.size() != (QSizeF(size()) * devicePixelRatioF()).toSize() ||
      canvas_.devicePixelRatio() != devicePixelRatioF())
    renderCanvas();
  // Only where the grains are (the rest of the canvas is clear), in bands of kBlendRows: Qt's
  // raster engine hands a taller blend to its worker threads, and for a cloud this small waking
  // them costs more than the blend.
  const qreal ratio = canvas_.devicePixelRatio();
  const QRect ink = QRectF(ink_.x() / ratio, ink_.y() / ratio, ink_.width() / ratio, ink_.height() / ratio)
                        .toAlignedRect();
  const QRect area = event->rect() & ink;
  if (area.isEmpty()) return;
  QPainter painter(this);
  // Bands are counted in points: 32 at ratio 2, 42 at ratio 1.5. The minimum of 1 keeps the loop
  // advancing at very large ratios.
  const int bandRows = std::max(1, static_cast<int>(kBlendRows / ratio));
  for (int top = area.top(); top <= area.bottom(); top += bandRows) {
    // QRect::bottom is the last row inside, hence the + 1: an area 100 rows tall at ratio 1 splits
    // into 64 and 36.
    const QRect band(area.left(), top, area.width(), std::min(bandRows, area.bottom() + 1 - top));
    // The target is in points, but the source rectangle of an image is in its own pixels, hence
    // the scaling.
    painter.drawImage(QRectF(band), canvas_,
                      QRectF(band.x() * ratio, band.y() * ratio, band.width() * ratio, band.height() * ratio));
  }
}

void DovoriCloudView::setHover(const QPointF& position) {
  QRectF surface = interactionSurface();
  DovoriEngine& engine = model_.engine();
  if (!surface.contains(position)) {
    if (engine.hover) quicken();  // the grains it held let go
    engine.hover.reset();
    return;
  }
  quicken();
  // The surface is centred on the notch, so its coordinates map straight onto the canvas's.
  double local = position.x() - surface.left();
  // With cx at 258 in a view 516 wide, x = 300 gives local 262 and 258 - 220 + 262 = 300 again.
  engine.hover = Point{engine.geo.cx - surface.width() / 2 + local, position.y()};
}

void DovoriCloudView::mouseMoveEvent(QMouseEvent* event) {
  setHover(event->position());
  // Ignoring passes the event on to the parent. During a press the view keeps its moves, even
  // those beyond the surface.
  if (!pressing_ && !interactionSurface().contains(event->position())) event->ignore();
}

void DovoriCloudView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !interactionSurface().contains(event->position())) {
    event->ignore();
    return;
  }
  pressing_ = true;
  quicken();
  pressStart_ = event->position();
  // Set at once: a press and release within one turn of the event loop must not leave the cloud
  // pressed.
  model_.engine().pressed = true;
}

void DovoriCloudView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressing_) {
    event->ignore();
    return;
  }
  pressing_ = false;
  DovoriEngine& engine = model_.engine();
  // Reads engine.pressed before the next line clears it. A cloud that hid during the press gets no
  // ripple, yet its press still ends.
  if (engine.pressed && engine.mode != DovoriEngine::Mode::hidden) engine.releasePulse();
  engine.pressed = false;
  QPointF moved = event->position() - pressStart_;
  // Compares squared distances, 36 being 6 points: a move of (3, 2) gives 13 and taps, (6, 0)
  // gives 36 and does not. The callback runs last, when the press is already cleared.
  if (moved.x() * moved.x() + moved.y() * moved.y() < 36 && onTap_) onTap_();
}

void DovoriCloudView::leaveEvent(QEvent*) {
  if (model_.engine().hover) quicken();
  model_.engine().hover.reset();
}

}  // namespace kestro
