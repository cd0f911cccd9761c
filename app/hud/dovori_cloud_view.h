#pragma once
// The cloud in the notch panel: a frame timer (at most 60 a second) ticks the model and repaints
// while anyone can see the cloud (AnimationVisibility); the particles are painted in at most 40
// fills. Over the top of the canvas lies an interaction
// surface, centred on the notch, that follows the pointer (grains stick to it, hairs lean toward
// it), tightens the cloud while pressed and reports taps. Outside that surface the view lets
// mouse events through to what lies beneath.
//
// Drawing less where the eye cannot tell: while the cloud only breathes (DovoriCloudModel::isCalm)
// its grains drift a fraction of a point a frame, and 24 frames a second show that as smoothly
// as 60; anything that stirs it (an activity, the voice, the pointer, a press) brings the full
// rate back at once. Each frame is drawn once, into the view's canvas, and only the pixels the
// grains covered then or now are cleared, drawn and handed to the window system; a paint
// between two frames (an expose, the panel cutting its shape) shows the canvas as it is.
//
// Where the panel is cut to what it paints, the cloud answers its own drawn area from that canvas
// (drawnRegion), so the panel never renders the view again to find out.

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>

#include "app/hud/disc_raster.h"
#include "core/hud/dovori_frame.h"
#include "core/hud/dovori_types.h"

class QPainter;
class QTimer;

namespace kestro {

class AnimationVisibility;
class Clock;
class DovoriCloudModel;
class DovoriEngine;

class DovoriCloudView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameIntervalMs = 17;      // at most 60 a second
  static constexpr int kCalmFrameIntervalMs = 42;  // 24 a second, while the cloud only breathes

  explicit DovoriCloudView(DovoriCloudModel& model, QWidget* parent = nullptr);
  DovoriCloudView(DovoriCloudModel& model, const Clock& clock, QWidget* parent = nullptr);
  ~DovoriCloudView() override;

  void setActivity(DovoriActivity activity);
  void setAmp(double amp);
  void setPresented(bool presented);
  void setAnimated(bool animated);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

  DovoriActivity activity() const { return activity_; }
  bool presented() const { return presented_; }
  // Whether frames are being produced: off when animation is off, once a dismissed cloud has
  // finished hiding, and while nobody can see the view.
  bool isAnimating() const;
  // The time between two frames now, in milliseconds.
  int frameInterval() const;
  // The hit-testable area over the cloud, in the view's coordinates.
  QRectF interactionSurface() const;

  // One frame of the timeline: ticks the model at the clock's time and schedules a repaint.
  void frame();

  // The pixels the last frame drew (kInkAlpha or more opaque), in the view's coordinates; worked
  // out from the canvas once per frame, when first asked.
  QRegion drawnRegion();

  // Paints the engine's visible grains onto `image` (Format_ARGB32_Premultiplied; its device
  // pixel ratio scales the points): one fill per non-empty (shade, opacity level) bucket.
  static void paintCloud(QImage& image, const DovoriEngine& engine, double contrastMix,
                         DovoriFrame& scratch, DiscRaster& raster);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 signals:
  // A frame was drawn into the canvas: what the view shows is about to change.
  void framed();

 private:
  void updateTimer();
  // The full frame rate, from the next frame on.
  void quicken();
  // Draws the engine as it is now into the canvas; answers the canvas's pixels that changed.
  QRect renderCanvas();
  void setHover(const QPointF& position);

  DovoriCloudModel& model_;
  const Clock& clock_;
  QTimer* timer_;
  AnimationVisibility* visibility_;
  DovoriActivity activity_ = DovoriActivity::idle;
  double amp_ = 0;
  bool presented_ = false;
  bool animated_ = true;
  std::function<void()> onTap_;
  bool pressing_ = false;
  QPointF pressStart_;
  DovoriFrame scratch_;
  DiscRaster raster_;
  QImage canvas_;
  // The canvas's pixels the last frame covered (empty: none).
  QRect ink_;
  // What the last frame drew, once asked for it.
  QRegion drawn_;
  bool drawnKnown_ = false;
};

}  // namespace kestro
