#pragma once
// The sign-in window's backdrop: a near-black room, a faint warm glow rising from below the
// bottom edge, two faint white highlights near the top corners, and 280 specks of dust drifting
// about fixed homes. It moves (at most 20 frames a second, on a timer that runs only then) while
// its window is active, motion is not reduced and anyone can see it (AnimationVisibility);
// otherwise it shows the still frame of time 0, or nothing at all. The time of a moving frame is
// the wall clock in seconds since 2001-01-01 00:00 UTC, so the drift follows the clock, not the
// time the window has been open. It never takes clicks.
//
// A frame costs little: the room and its glow are one picture, drawn again only when the glow's
// slow breath has changed by a step the eye could tell (17 steps over its range), and then
// repainted only where a pixel of it changed; every speck is a tiny picture made once for each
// quarter-pixel offset it takes and copied into place; and a frame repaints only the small tiles
// of the canvas that a speck moved into or out of (a speck moves when it reaches another quarter
// pixel), as a few rectangles a row, so most of the window, and the pages over it, are left alone.

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <vector>

#include "core/hud/sign_in_dust_field.h"

namespace kestro {

class AnimationVisibility;
class Clock;

// The frames of the backdrop, as shown: the room, the glow and the dust, the last two added onto
// the room (plus-lighter).
class SignInRoom {
 public:
  // Moves the shown frame to `time` on a canvas of `size` points at `ratio` device pixels a
  // point: the area (points) whose look changed, empty when none did. A new size or ratio, a
  // change of the glow's step, or a jump of more than a second changes the whole canvas.
  QRegion advance(const QSizeF& size, double ratio, double time);
  // Paints the shown frame over `size` points (at the painter's device pixel ratio), or only
  // within `area` (points) when it is given.
  void paint(QPainter& painter, const QSizeF& size, const QRegion& area = {});
  // The frame of `time` in one go: advance, then paint.
  void paint(QPainter& painter, const QSizeF& size, double time);

  // Seconds from 2001-01-01 00:00:00 UTC to `t`.
  static double referenceSeconds(std::chrono::system_clock::time_point t);
  // The glow's intensity as drawn at `time`: its breath in 17 steps, exact at time 0.
  static double shownGlowIntensity(double time);

 private:
  // A grain as drawn: the device pixel its centre falls in and the quarter of a pixel within it.
  struct Place {
    int x = 0, y = 0;
    int quarterX = 0, quarterY = 0;
    friend bool operator==(const Place&, const Place&) = default;
  };
  // Each grain's dot, made once per quarter-pixel offset it has been drawn at.
  struct Sprite {
    int pad = 0;  // device pixels from the sprite's corner to its centre pixel
    std::array<QImage, 16> offsets;
  };

  Place placeOf(const SignInDustField::Grain& grain) const;
  const QImage& sprite(std::size_t grain, const Place& place);
  QRect footprint(std::size_t grain, const Place& place) const;  // in points
  void placeAll();
  void makeBackground();

  // The canvas in tiles of kTile points, each marked when its look changed.
  class Tiles {
   public:
    static constexpr int kTile = 8;
    explicit Tiles(const QSizeF& canvas);
    void mark(const QRect& points);
    // The marked tiles, a rectangle for each run of them along a row.
    QRegion region() const;

   private:
    QRect canvas_;
    int columns_ = 0, rows_ = 0;
    std::vector<unsigned char> marked_;
  };
  // Marks the tiles where `before` and the background now differ in any pixel.
  void markChanged(const QImage& before, Tiles& tiles) const;

  QSizeF size_;
  double ratio_ = 0;
  double time_ = 0;
  double glow_ = -1;   // the intensity the background was drawn with
  QImage background_;  // the room and its glow
  std::vector<Sprite> sprites_;
  std::vector<Place> shown_;  // where each grain is drawn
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
  // Whether the dust drifts with the clock (active, motion not reduced), seen or not.
  bool isMoving() const { return active_ && !reduceMotion_; }
  // Whether frames are being made: moving, and somebody can see it.
  bool isAnimating() const { return timer_.isActive(); }
  // The time of the frame shown when moving: the clock; else 0.
  double frameTime() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateTimer();
  // Moves the shown frame to now and repaints what changed (everything when `whole`).
  void advance(bool whole);

  const Clock& clock_;
  bool active_ = true;
  bool reduceMotion_ = false;
  QTimer timer_;
  AnimationVisibility* visibility_;
  SignInRoom room_;
};

}  // namespace kestro
