/*
 * Repeats a sample, pauses for a period and samples again, turning each sample into a
 * light-or-dark verdict. setActive starts and stops this, runLoop chains one sampleOnce to the
 * next through next_, and report stores the verdict that decides the next sample's threshold.
 * Every real switch raises generation_, by which a chain from an earlier activation knows that it
 * must end.
 */
#include "app/hud/dovori_backdrop_sensor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>

namespace kestro {

DovoriBackdropSensor::DovoriBackdropSensor(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

DovoriBackdropSensor::~DovoriBackdropSensor() { next_.cancel(); }

void DovoriBackdropSensor::setActive(bool on) {
  if (on == active_) return;
  active_ = on;
  ++generation_;
  next_.cancel();
  if (on) runLoop(generation_);
}

void DovoriBackdropSensor::runLoop(quint64 generation) {
  if (!active_ || generation != generation_) return;
  // The next sample is due one period after this one has finished, however long it took.
  QCoro::connect(sampleOnce(), this, [this, generation] {
    // A capture may still be pending when the sensor is switched off and on again; its late end
    // must not schedule a second chain beside the new one.
    if (!active_ || generation != generation_) return;
    next_ = scheduler_.after(kPeriod, [this, generation] { runLoop(generation); });
  });
}

QCoro::Task<> DovoriBackdropSensor::sampleOnce() {
  if (!regionProvider_) co_return;
  std::optional<Rect> region = regionProvider_();
  if (!region) co_return;
  std::optional<QImage> image;
  if (capture_) {
    QPointer<DovoriBackdropSensor> self(this);
    // The coroutine keeps its own copy, so that setCapture or the sensor's destruction during the
    // wait cannot take away the function it is running.
    Capture capture = capture_;
    Rect where = *region;
    image = co_await capture(where);
    if (!self) co_return;
  }
  if (!image) {
    report(!(darkAppearance_ ? darkAppearance_() : paletteIsDark()));
    co_return;
  }
  std::optional<double> luma = luminance(*image);
  if (!luma) co_return;
  // A luma of 0.45 lies between the two thresholds and so keeps whichever verdict came before.
  report(*luma > (lastLight_ ? 0.4 : 0.52));
}

void DovoriBackdropSensor::report(bool light) {
  lastLight_ = light;
  if (onUpdate_) onUpdate_(light);
}

std::optional<double> DovoriBackdropSensor::luminance(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  // The average of every pixel, as a 1 x 1 premultiplied bitmap would hold it.
  QImage rgba = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  double r = 0, g = 0, b = 0;
  for (int y = 0; y < rgba.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgba.constScanLine(y));
    for (int x = 0; x < rgba.width(); ++x) {
      r += qRed(line[x]);
      g += qGreen(line[x]);
      b += qBlue(line[x]);
    }
  }
  double n = static_cast<double>(rgba.width()) * rgba.height() * 255.0;
  return 0.299 * r / n + 0.587 * g / n + 0.114 * b / n;
}

bool DovoriBackdropSensor::paletteIsDark() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace kestro
