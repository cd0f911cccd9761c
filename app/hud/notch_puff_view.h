#pragma once
// The collapsed face of a satellite: a puff of 72 grains, 28 points across, drifting and
// breathing by its mood, with a 5-point status pip at its top-right. It redraws at most 30 times
// a second (not at all while reduced motion is asked for), in at most five fills. Every puff on
// screen shares one backdrop sensor, which the first puff switches on and the last one off; the
// grains fade between the light and the dark ramp when the sensor's verdict changes. Also the
// satellites' colours, their hover region and the notch figures they place themselves by.
// Main thread only.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/hud/disc_raster.h"
#include "core/hud/puff_field.h"
#include "platform/screens.h"

class QTimer;

namespace kestro {

class Clock;
class DovoriBackdropSensor;
class Scheduler;

namespace PuffPalette {
const QColor& brass();     // working and done pips; the resting pip's ring
const QColor& fault();     // the failed pip
const QColor& pipEdge();   // black at 0.35: the outline of a filled pip
const QColor& onBrass();   // symbols and labels on brassFill
const QLinearGradient& brassFill();
}  // namespace PuffPalette

// The notch band of a screen by which satellites and the notch view place themselves (24 x 0
// without a camera housing).
NotchMetrics satelliteNotchMetrics(const platform::ScreenInfo& screen);

// The backdrop verdict shared by every puff on screen, and the fade between the two ramps.
class PuffBackdrop : public QObject {
  Q_OBJECT

 public:
  // The process's instance, on the main thread's scheduler and the system clock; its region is
  // the top band of the primary screen until setMainScreenFrame says otherwise.
  static PuffBackdrop& shared();

  PuffBackdrop(Scheduler& scheduler, const Clock& clock, QObject* parent = nullptr);
  ~PuffBackdrop() override;

  // A puff came on screen: the first one switches the sensor on.
  void retain();
  // A puff left the screen: the last one switches the sensor off. Never below 0.
  void release();
  int users() const { return users_; }

  // 1 draws the dark ramp (light backdrop), 0 the light ramp; at `time` seconds of now().
  double mixAt(double time) const { return fade_.mixAt(time); }
  // A verdict of the sensor: 1 light, 0 dark.
  void flip(double toward);
  const PuffBackdropFade& fade() const { return fade_; }
  // Seconds on the clock the puffs share.
  double now() const;

  DovoriBackdropSensor& sensor() { return *sensor_; }
  // The main screen's frame in global points, asked at every sample; none means no region.
  void setMainScreenFrame(std::function<std::optional<Rect>()> frame) { mainScreenFrame_ = std::move(frame); }

 private:
  const Clock& clock_;
  std::unique_ptr<DovoriBackdropSensor> sensor_;
  std::function<std::optional<Rect>()> mainScreenFrame_;
  int users_ = 0;
  PuffBackdropFade fade_;
};

// Draws one frame of a puff.
class PuffCanvas {
 public:
  // Paints the grains into `image` (Format_ARGB32_Premultiplied; its device pixel ratio scales
  // the points), centred; answers the number of fills.
  static int paint(QImage& image, const PuffField& field, PuffMood mood, double time, double mix, double diameter,
                   PuffFrame& scratch, DiscRaster& raster);
};

class NotchPuffView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameIntervalMs = 34;  // at most 30 frames a second
  static constexpr double kPulseSeconds = 0.85;

  NotchPuffView(PuffField field, PuffMood mood, double diameter, QWidget* parent = nullptr);
  NotchPuffView(PuffField field, PuffMood mood, double diameter, PuffBackdrop& backdrop, const Clock& clock,
                QWidget* parent = nullptr);
  ~NotchPuffView() override;

  void setMood(PuffMood mood);
  PuffMood mood() const { return mood_; }
  const PuffField& field() const { return field_; }
  void setReduceMotion(bool reduce);
  bool isTicking() const;
  // The pip's circle, its fill (none: clear), its outline and width, and its opacity now.
  QRectF pipRect() const;
  std::optional<QColor> pipFill() const;
  QColor pipStroke() const;
  double pipStrokeWidth() const;
  double pipOpacity() const;
  // The time shown by the next frame: the clock's, or 0 while motion is reduced.
  double frameTime() const;
  int lastFillCount() const { return lastFills_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTimer();

  PuffField field_;
  PuffMood mood_;
  double diameter_;
  PuffBackdrop& backdrop_;
  const Clock& clock_;
  bool reduceMotion_ = false;
  bool onScreen_ = false;
  std::optional<double> pulseStart_;
  QTimer* timer_;
  PuffFrame scratch_;
  DiscRaster raster_;
  QImage canvas_;
  int lastFills_ = 0;
};

// Where a satellite answers the pointer: all of it when expanded (or its top expandedHeight),
// only its puff's circle when collapsed.
struct SatelliteHoverShape {
  bool expanded = false;
  double puffInset = 8;
  double puffDiameter = 28;
  std::optional<double> expandedHeight;

  QPainterPath path(const QRectF& rect) const;
};

}  // namespace kestro
