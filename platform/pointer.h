#pragma once
// The real mouse pointer: where it is, which buttons are held, and moving it. Positions are
// global top-left screen points (device pixels are converted through the screens' scales).
// Under Wayland, or without an X display, the pointer is unavailable: it reads (0, 0) with no
// button held and every move fails.

#include "core/geometry/geometry.h"

namespace kestro::platform {

class Pointer {
 public:
  virtual ~Pointer() = default;
  virtual bool isAvailable() const = 0;
  // The pointer's position now; (0, 0) when it cannot be read.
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
// The X11 pointer (Xlib for reading and warping, XTest for posted motion). `screens` converts
// device pixels to points; it must outlive the pointer (null: pixels are points).
std::unique_ptr<Pointer> makeSystemPointer(const Screens* screens);
}  // namespace kestro::platform
