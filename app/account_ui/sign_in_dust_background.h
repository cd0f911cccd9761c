#pragma once
// The sign-in window's backdrop: a near-black room, a faint warm glow rising from below the
// bottom edge, two faint white highlights near the top corners, and 280 specks of dust drifting
// about fixed homes. It moves (at most 20 frames a second, on a timer that runs only then) while
// its window is active and motion is not reduced; otherwise it shows the still frame of time 0.
// The time of a moving frame is the wall clock in seconds since 2001-01-01 00:00 UTC, so the
// drift follows the clock, not the time the window has been open. It never takes clicks.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "core/hud/sign_in_dust_field.h"

namespace kestro {

class Clock;

// One frame of the backdrop.
class SignInRoom {
 public:
  // Paints the frame of `time` over `size` (points): the room, the glow and the dust, the last two
  // added onto the room (plus-lighter). The layers are kept between frames for their memory.
  void paint(QPainter& painter, const QSizeF& size, double time);

  // Seconds from 2001-01-01 00:00:00 UTC to `t`.
  static double referenceSeconds(std::chrono::system_clock::time_point t);

 private:
  QImage& layer(QImage& image, const QSize& pixels, double ratio);
  SignInDustField::Frame frame_;
  QImage dust_;
  QImage glow_;
};

class SignInDustBackground final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFrameIntervalMs = 50;

  explicit SignInDustBackground(QWidget* parent = nullptr, const Clock* clock = nullptr);

  void setActive(bool active);
  bool isActive() const { return active_; }
  // The reduce-motion preference (off: Linux desktops have no common one to read).
  void setReduceMotion(bool reduce);
  bool isAnimating() const { return timer_.isActive(); }
  // The time of the frame shown now: the clock while animating, else 0.
  double frameTime() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateTimer();

  const Clock& clock_;
  bool active_ = true;
  bool reduceMotion_ = false;
  QTimer timer_;
  SignInRoom room_;
};

}  // namespace kestro
