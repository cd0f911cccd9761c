/*
 * Draws an animated puff of coloured dots with a small status pip, and defines the hover area
 * around it. Showing a view retains the shared backdrop, which runs its sensor while it has users;
 * the sensor's light or dark readings steer a fade that each paint samples as a mix. A timer
 * requests repaints while the view is shown and motion is allowed, and painting gathers the dots
 * into a scratch frame, rasterises them into a reused canvas and lays the pip on top. Dot motion,
 * pulse and fade all read the backdrop's clock, so their times can be compared.
 */
#include "app/hud/notch_puff_view.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cmath>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/hud/dovori_backdrop_sensor.h"
#include "app/hud/kestro_palette.h"
#include "app/hud/vector_state.h"

namespace kestro {

namespace PuffPalette {
const QColor& brass() { return KestroPalette::brass(); }
const QColor& fault() { return KestroPalette::fault(); }
const QColor& pipEdge() {
  // Static because the function returns a reference, which must outlive the call.
  static const QColor c = QColor::fromRgbF(0, 0, 0, 0.35f);
  return c;
}
const QColor& onBrass() { return KestroPalette::onBrass(); }
const QLinearGradient& brassFill() { return KestroPalette::brassFill(); }
}  // namespace PuffPalette

NotchMetrics satelliteNotchMetrics(const platform::ScreenInfo& screen) {
  // A missing area stays empty rather than becoming a width of 0, so the called overload can tell
  // the two apart.
  std::optional<double> left, right;
  if (screen.auxiliaryTopLeftArea) left = screen.auxiliaryTopLeftArea->width;
  if (screen.auxiliaryTopRightArea) right = screen.auxiliaryTopRightArea->width;
  return satelliteNotchMetrics(screen.topSafeAreaInset, screen.frame.width, left, right);
}

// ---- PuffBackdrop

PuffBackdrop& PuffBackdrop::shared() {
  // Built on first use and never deleted, so views destroyed late in shutdown can still release
  // it.
  static PuffBackdrop* backdrop = [] {
    auto* b = new PuffBackdrop(QtScheduler::application(), Clock::system());
    b->setMainScreenFrame([]() -> std::optional<Rect> {
      QScreen* primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
      if (!primary) return std::nullopt;
      QRect g = primary->geometry();
      // Only the primary screen's size is kept; its origin becomes 0,0 wherever it sits on the
      // desktop.
      return Rect{0, 0, double(g.width()), double(g.height())};
    });
    return b;
  }();
  return *backdrop;
}

PuffBackdrop::PuffBackdrop(Scheduler& scheduler, const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), sensor_(std::make_unique<DovoriBackdropSensor>(scheduler)) {
  sensor_->setRegionProvider([this]() -> std::optional<Rect> {
    return puffBackdropRegion(mainScreenFrame_ ? mainScreenFrame_() : std::nullopt);
  });
  // The guarded pointer turns an update that arrives after this object is gone into a no-op.
  QPointer<PuffBackdrop> self(this);
  sensor_->setOnUpdate([self](bool light) {
    if (self) self->flip(light ? 1 : 0);
  });
}

PuffBackdrop::~PuffBackdrop() { sensor_->setActive(false); }

double PuffBackdrop::now() const {
  return std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
}

void PuffBackdrop::retain() {
  // Only the step from 0 to 1 starts the sensor; later users share it.
  if (++users_ == 1) sensor_->setActive(true);
}

void PuffBackdrop::release() {
  // Clamped because a negative count would make the next retain miss the 1 that starts the sensor.
  users_ = std::max(0, users_ - 1);
  if (users_ == 0 && sensor_->isActive()) sensor_->setActive(false);
}

void PuffBackdrop::flip(double toward) { fade_.flip(toward, now()); }

// ---- PuffCanvas

int PuffCanvas::paint(QImage& image, const PuffField& field, PuffMood mood, double time, double mix, double diameter,
                      PuffFrame& scratch, DiscRaster& raster) {
  settleVectorState();  // the placement's scalar maths runs slowly after Qt's vector code
  const double ratio = image.devicePixelRatio();
  // The frame is laid out in logical points: a 60-pixel image at ratio 2 gives 30.
  collectPuffFrame(field, mood, time, mix, diameter, {image.width() / ratio, image.height() / ratio}, scratch);
  raster.begin(image);
  int fills = 0;
  // Discs, colours and opacities share the index k. Each non-empty group becomes one fill, and the
  // number of fills is returned.
  for (std::size_t k = 0; k < scratch.discs.size(); ++k) {
    if (scratch.discs[k].empty()) continue;
    for (const DovoriDot& d : scratch.discs[k]) raster.addDisc(d.x, d.y, d.r);
    const DovoriRgb& c = scratch.colours[k];
    raster.fill(QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                 static_cast<float>(scratch.opacity[k])));
    ++fills;
  }
  return fills;
}

// ---- NotchPuffView

NotchPuffView::NotchPuffView(PuffField field, PuffMood mood, double diameter, QWidget* parent)
    : NotchPuffView(std::move(field), mood, diameter, PuffBackdrop::shared(), Clock::system(), parent) {}

NotchPuffView::NotchPuffView(PuffField field, PuffMood mood, double diameter, PuffBackdrop& backdrop,
                             const Clock& clock, QWidget* parent)
    : QWidget(parent),
      field_(std::move(field)),
      mood_(mood),
      diameter_(diameter),
      backdrop_(backdrop),
      clock_(clock),
      timer_(new QTimer(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  // Rounded up so a fractional diameter is not cut off: 29.5 gives a side of 30.
  int side = static_cast<int>(std::ceil(diameter_));
  setFixedSize(side, side);
  timer_->setInterval(kFrameIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { update(); });
}

NotchPuffView::~NotchPuffView() {
  // Destroying a shown view must give back its retain here, since the base destructor can no
  // longer reach this class's hideEvent.
  if (onScreen_) backdrop_.release();
}

void NotchPuffView::setMood(PuffMood mood) {
  mood_ = mood;
  update();
}

void NotchPuffView::setReduceMotion(bool reduce) {
  reduceMotion_ = reduce;
  // Without a start time the pip stays at full opacity; allowing motion again while shown starts a
  // new pulse.
  if (reduce) pulseStart_.reset();
  else if (onScreen_ && !pulseStart_) pulseStart_ = backdrop_.now();
  updateTimer();
  update();
}

bool NotchPuffView::isTicking() const { return timer_->isActive(); }

void NotchPuffView::updateTimer() {
  if (onScreen_ && !reduceMotion_) {
    if (!timer_->isActive()) timer_->start();
  } else {
    timer_->stop();
  }
}

void NotchPuffView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can repeat without a hide between them; the flag keeps retain and release paired.
  if (onScreen_) return;
  onScreen_ = true;
  backdrop_.retain();
  if (!reduceMotion_) pulseStart_ = backdrop_.now();
  updateTimer();
}

void NotchPuffView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!onScreen_) return;
  onScreen_ = false;
  backdrop_.release();
  updateTimer();
}

// Reduced motion pins the dots to time 0, so every repaint places them at the same moment of their
// motion.
double NotchPuffView::frameTime() const { return reduceMotion_ ? 0 : backdrop_.now(); }

QRectF NotchPuffView::pipRect() const {
  // At the frame's top-right corner, then 3 points left and 4 down.
  return {diameter_ - 5 - 3, 4, 5, 5};
}

// Empty means a hollow pip, drawn as an outline only.
std::optional<QColor> NotchPuffView::pipFill() const {
  switch (mood_) {
    case PuffMood::resting: return std::nullopt;
    case PuffMood::working:
    case PuffMood::done: return PuffPalette::brass();
    case PuffMood::failed: return PuffPalette::fault();
  }
  return std::nullopt;
}

QColor NotchPuffView::pipStroke() const {
  return mood_ == PuffMood::resting ? PuffPalette::brass() : PuffPalette::pipEdge();
}

double NotchPuffView::pipStrokeWidth() const { return mood_ == PuffMood::resting ? 1.2 : 0.5; }

double NotchPuffView::pipOpacity() const {
  if (mood_ != PuffMood::working || !pulseStart_) return 1;
  // Eased back and forth between 1 and 0.45, 0.85 s each way.
  double cycles = (backdrop_.now() - *pulseStart_) / kPulseSeconds;
  // Odd cycles run backwards, so the opacity has no jump. At 1.25 cycles, within is 0.25 and
  // progress 0.75, which eases to 0.875 and gives an opacity of about 0.52.
  double within = cycles - std::floor(cycles);
  bool back = static_cast<long long>(std::floor(cycles)) % 2 == 1;
  double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(back ? 1 - within : within);
  return 1 - 0.55 * eased;
}

void NotchPuffView::paintEvent(QPaintEvent*) {
  // The canvas is kept between paints, so it is cleared and matched to the current size and pixel
  // ratio first.
  DiscRaster::clearCanvas(canvas_, size(), devicePixelRatioF());
  double time = frameTime();
  lastFills_ = PuffCanvas::paint(canvas_, field_, mood_, time, backdrop_.mixAt(backdrop_.now()), diameter_, scratch_,
                                 raster_);
  QPainter p(this);
  p.drawImage(QPointF(0, 0), canvas_);
  p.setRenderHint(QPainter::Antialiasing);
  // Set after the canvas is drawn, so the pulse dims the pip and not the dots.
  p.setOpacity(pipOpacity());
  QRectF pip = pipRect();
  if (auto fill = pipFill()) {
    p.setBrush(*fill);
  } else {
    p.setBrush(Qt::NoBrush);
  }
  p.setPen(QPen(pipStroke(), pipStrokeWidth()));
  p.drawEllipse(pip);
}

// ---- SatelliteHoverShape

QPainterPath SatelliteHoverShape::path(const QRectF& rect) const {
  QPainterPath p;
  if (expanded) {
    QRectF area = rect;
    // The height is a cap: with 120 set, a 200-high rect gives 120 and an 80-high one stays 80.
    if (expandedHeight) area.setHeight(std::min(rect.height(), *expandedHeight));
    p.addRect(area);
    return p;
  }
  // Collapsed, the area is the puff's circle at a fixed inset, whatever rect was passed.
  p.addEllipse(QRectF(puffInset, puffInset, puffDiameter, puffDiameter));
  return p;
}

}  // namespace kestro
