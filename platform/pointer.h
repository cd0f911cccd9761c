#pragma once
// The real mouse pointer: where it is, which buttons are held, and moving it. Positions are
// global top-left screen points (device pixels are converted through the screens' scales).
// Without an X display the pointer is unavailable: it reads (0, 0) with no button held and every
// move fails. On Wayland no client may read where the pointer is or which buttons are held;
// where the desktop offers a service that moves it, it moves, and reads as where it last put it.

#include <qcoro/qcorotask.h>

#include "core/geometry/geometry.h"

namespace kestro::platform {

class Pointer {
 public:
  virtual ~Pointer() = default;
  // The pointer's position and buttons can be read.
  virtual bool isAvailable() const = 0;
  // Moves can be posted.
  virtual bool canMove() const { return isAvailable(); }
  // The same, once the desktop has been asked: where the service that moves the pointer must
  // first be started (the user may be asked in the desktop's own dialog), this starts it and
  // waits for it a while.
  virtual QCoro::Task<bool> ready() { co_return canMove(); }
  // The pointer's position now; where it cannot be read, where it was last moved to, else (0, 0).
  virtual Point position() = 0;
  // Buttons 0 (left), 1 (right) and 2 (middle).
  virtual bool isButtonDown(int button) = 0;
  bool anyButtonDown() { return isButtonDown(0) || isButtonDown(1) || isButtonDown(2); }
  // A synthetic pointer motion to the point, as if the user moved the mouse there (it reaches
  // other applications as a real motion). False when the motion could not be posted.
  virtual bool postMove(Point to) = 0;
  // Puts the pointer there directly. False when it could not.
  virtual bool warp(Point to) = 0;
};

}  // namespace kestro::platform

#include <memory>

namespace kestro::platform {
class Screens;
// The session's pointer: on X11 Xlib's (reading and warping) with XTest's posted motion; on
// Wayland the desktop's pointer service (see makeSystemInputEvents). `screens` converts device
// pixels to points; it must outlive the pointer (null: pixels are points).
std::unique_ptr<Pointer> makeSystemPointer(const Screens* screens);
}  // namespace kestro::platform
