#pragma once
// The real pointer on X11: XQueryPointer for position and buttons, XTest for posted motion,
// XWarpPointer for warping. Unavailable under Wayland or without an X display.

#include "platform/linux/x11_display.h"
#include "platform/pointer.h"

namespace kestro::platform {

class Screens;

class X11Pointer final : public Pointer {
 public:
  explicit X11Pointer(const Screens* screens);
  bool isAvailable() const override { return connection_.isOpen(); }
  Point position() override;
  bool isButtonDown(int button) override;
  bool postMove(Point to) override;
  bool warp(Point to) override;

 private:
  Point toPixel(Point p) const;

  const Screens* screens_;
  x11::Connection connection_;
  bool hasXTest_ = false;
};

}  // namespace kestro::platform
