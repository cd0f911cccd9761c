#include "platform/linux/x11_pointer.h"

#include "platform/screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>

namespace kestro::platform {

X11Pointer::X11Pointer(const Screens* screens) : screens_(screens) {
  if (!connection_.isOpen()) return;
  int event = 0, error = 0, major = 0, minor = 0;
  hasXTest_ = XTestQueryExtension(connection_.display(), &event, &error, &major, &minor);
}

Point X11Pointer::toPixel(Point p) const {
  Point px = screens_ ? pointToPixel(screens_->screens(), p) : p;
  return {std::round(px.x), std::round(px.y)};
}

namespace {
struct PointerState {
  int x = 0, y = 0;
  unsigned int mask = 0;
};

std::optional<PointerState> query(x11::Connection& c) {
  if (!c.isOpen()) return std::nullopt;
  ::Window root = 0, child = 0;
  PointerState s;
  int winX = 0, winY = 0;
  if (!XQueryPointer(c.display(), c.root(), &root, &child, &s.x, &s.y, &winX, &winY, &s.mask))
    return std::nullopt;
  return s;
}
}  // namespace

Point X11Pointer::position() {
  auto s = query(connection_);
  if (!s) return {};
  Point pixel{double(s->x), double(s->y)};
  return screens_ ? pixelToPoint(screens_->screens(), pixel) : pixel;
}

bool X11Pointer::isButtonDown(int button) {
  auto s = query(connection_);
  if (!s) return false;
  switch (button) {
    case 0: return s->mask & Button1Mask;
    case 1: return s->mask & Button3Mask;
    case 2: return s->mask & Button2Mask;
    default: return false;
  }
}

bool X11Pointer::postMove(Point to) {
  if (!connection_.isOpen() || !hasXTest_) return false;
  Point px = toPixel(to);
  if (!XTestFakeMotionEvent(connection_.display(), -1, int(px.x), int(px.y), CurrentTime)) return false;
  connection_.flush();
  return true;
}

bool X11Pointer::warp(Point to) {
  if (!connection_.isOpen()) return false;
  Point px = toPixel(to);
  XWarpPointer(connection_.display(), None, connection_.root(), 0, 0, 0, 0, int(px.x), int(px.y));
  connection_.flush();
  return true;
}

}  // namespace kestro::platform
