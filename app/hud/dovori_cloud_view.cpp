#include "app/hud/dovori_cloud_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>

#include "app/base/clock.h"
#include "app/hud/animation_visibility.h"
#include "app/hud/vector_state.h"
#include "app/hud/dovori_cloud_model.h"

namespace kestro {
namespace {

// At most 60 frames a second.
constexpr int kFrameIntervalMs = 17;

double seconds(MonoTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

DovoriCloudView::DovoriCloudView(DovoriCloudModel& model, QWidget* parent)
    : DovoriCloudView(model, Clock::system(), parent) {}

DovoriCloudView::DovoriCloudView(DovoriCloudModel& model, const Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock), timer_(new QTimer(this)), visibility_(new AnimationVisibility(*this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setMouseTracking(true);
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kFrameIntervalMs);
  connect(timer_, &QTimer::timeout, this, &DovoriCloudView::frame);
  connect(&model_, &DovoriCloudModel::settledHiddenChanged, this, [this] { updateTimer(); });
  connect(visibility_, &AnimationVisibility::changed, this, [this] { updateTimer(); });
  updateTimer();
}

DovoriCloudView::~DovoriCloudView() = default;

void DovoriCloudView::setPresented(bool presented) {
  presented_ = presented;
  updateTimer();
}

void DovoriCloudView::setAnimated(bool animated) {
  animated_ = animated;
  updateTimer();
}

bool DovoriCloudView::isAnimating() const {
  return animated_ && !(!presented_ && model_.settledHidden()) && visibility_->canBeSeen();
}

void DovoriCloudView::updateTimer() {
  if (isAnimating()) {
    if (!timer_->isActive()) timer_->start();
  } else {
    timer_->stop();
  }
}

void DovoriCloudView::frame() {
  settleVectorState();
  model_.tick(seconds(clock_.monotonicNow()), activity_, amp_, presented_);
  update();
}

QRectF DovoriCloudView::interactionSurface() const {
  const DovoriGeometry& g = model_.engine().geo;
  double w = 2 * (g.halfSpan + 40);
  double h = g.notchH + 96;
  return {width() / 2.0 - w / 2, 0, w, h};
}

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

void DovoriCloudView::paintEvent(QPaintEvent*) {
  DiscRaster::clearCanvas(canvas_, size(), devicePixelRatioF());
  paintCloud(canvas_, model_.engine(), model_.contrastMix(), scratch_, raster_);
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), canvas_);
}

void DovoriCloudView::setHover(const QPointF& position) {
  QRectF surface = interactionSurface();
  DovoriEngine& engine = model_.engine();
  if (!surface.contains(position)) {
    engine.hover.reset();
    return;
  }
  // The surface is centred on the notch, so its coordinates map straight onto the canvas's.
  double local = position.x() - surface.left();
  engine.hover = Point{engine.geo.cx - surface.width() / 2 + local, position.y()};
}

void DovoriCloudView::mouseMoveEvent(QMouseEvent* event) {
  setHover(event->position());
  if (!pressing_ && !interactionSurface().contains(event->position())) event->ignore();
}

void DovoriCloudView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !interactionSurface().contains(event->position())) {
    event->ignore();
    return;
  }
  pressing_ = true;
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
  if (engine.pressed && engine.mode != DovoriEngine::Mode::hidden) engine.releasePulse();
  engine.pressed = false;
  QPointF moved = event->position() - pressStart_;
  if (moved.x() * moved.x() + moved.y() * moved.y() < 36 && onTap_) onTap_();
}

void DovoriCloudView::leaveEvent(QEvent*) { model_.engine().hover.reset(); }

}  // namespace kestro
