#pragma once
// Draws the pointing swarm on its click-through overlay: every frame (at most 60 a second) it
// advances the swarm model to the clock's time and paints each visible grain as a dark dot with a
// light halo, in four fills however many grains there are, then the labels whose time has come as
// dark pills with white text. It keeps nothing between frames. Frames run only while the view
// that shows them can be seen (AnimationVisibility): the swarm stands still meanwhile, and the
// model's clamp of its time step lets it go on smoothly from where it stood.

#include <QImage>
#include <QWidget>

#include "app/hud/disc_raster.h"

class QPainter;
class QTimer;

namespace kestro {

class Clock;
class DovoriSwarmModel;
struct SwarmLabel;

class DovoriSwarmCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit DovoriSwarmCanvas(DovoriSwarmModel& model, QWidget* parent = nullptr);
  // `shownIn`: the view whose visibility decides whether frames run, when a host draws the frames
  // itself (the canvas then stays hidden); none: the canvas itself.
  DovoriSwarmCanvas(DovoriSwarmModel& model, const Clock& clock, QWidget* parent = nullptr,
                    QWidget* shownIn = nullptr);

  // One frame: ticks the model at the clock's time and schedules a repaint.
  void frame();
  // Whether frames are being made: somebody can see them.
  bool isRunning() const;

 signals:
  // After each frame's tick (a host that draws the swarm itself redraws on it).
  void framed();

 public:

  // Paints the model's grains and due labels; the grains go through `layer`, an image covering
  // just the grains' bounds.
  static void paintSwarm(QPainter& painter, const DovoriSwarmModel& model, DiscRaster& raster,
                         QImage& layer);
  // The pill of one label (text measured within 320 x 60 points).
  static QRectF labelPill(const SwarmLabel& label);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DovoriSwarmModel& model_;
  const Clock& clock_;
  QTimer* timer_;
  DiscRaster raster_;
  QImage layer_;
};

}  // namespace kestro
