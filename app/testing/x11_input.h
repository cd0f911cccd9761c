#pragma once
// Input posted with XTest the way a user's devices would post it, on an X connection of the
// test's own: for the tests that run inside the private X11 desktop (x11_session.h). Header
// only, so that only the tests that include it link libX11 and libXtst; include it after Qt's
// headers (Xlib's macros clash with Qt's names).

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

#include "app/testing/event_loop.h"

namespace kestro::testing {

class XTestInput {
 public:
  XTestInput() : display_(XOpenDisplay(nullptr)) {}
  ~XTestInput() {
    if (display_) XCloseDisplay(display_);
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  void moveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void button(int xButton, bool down) {
    XTestFakeButtonEvent(display_, static_cast<unsigned>(xButton), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void click(int x, int y, int xButton = 1) {
    moveTo(x, y);
    button(xButton, true);
    button(xButton, false);
  }
  // Clicks at (x, y) only where the pointer there is over `target` or a window inside it; false
  // (no click) where it is not. The server is held from the look to the release, so the press
  // reaches that window: nothing can move in between.
  bool clickOn(::Window target, int x, int y, int xButton = 1) {
    XGrabServer(display_);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    bool over = false;
    ::Window at = DefaultRootWindow(display_);
    for (int depth = 0; at != None && depth < 32 && !over; ++depth) {
      ::Window root = None, child = None;
      int rootX = 0, rootY = 0, winX = 0, winY = 0;
      unsigned mask = 0;
      if (!XQueryPointer(display_, at, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) break;
      over = child == target;
      at = child;
    }
    if (over) {
      XTestFakeButtonEvent(display_, static_cast<unsigned>(xButton), True, CurrentTime);
      XTestFakeButtonEvent(display_, static_cast<unsigned>(xButton), False, CurrentTime);
    }
    XUngrabServer(display_);
    XSync(display_, False);
    return over;
  }

  // Whether the keyboard map has a key for the symbol.
  bool has(KeySym sym) const { return display_ && XKeysymToKeycode(display_, sym) != 0; }
  void press(KeySym sym) { key(sym, true); }
  void release(KeySym sym) { key(sym, false); }
  // Presses and releases the key; answers its key code.
  unsigned tap(KeySym sym) {
    press(sym);
    release(sym);
    return XKeysymToKeycode(display_, sym);
  }
  // Types printable ASCII text key by key, holding Shift where the keyboard map puts a character
  // on the shifted level (capitals, "@"). `between` runs after each key (to let the receiver
  // keep up).
  template <typename Between>
  void typeText(std::string_view text, Between between) {
    for (char c : text) {
      const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(display_, sym);
      if (code == 0) continue;
      const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      if (shifted) press(XK_Shift_L);
      tap(sym);
      if (shifted) release(XK_Shift_L);
      between();
    }
  }
  // The window that has the keyboard focus now (None or PointerRoot when no window has it).
  unsigned long focusWindow() const {
    ::Window focus = None;
    int revert = 0;
    if (display_) XGetInputFocus(display_, &focus, &revert);
    return focus;
  }
  // Whether a client holds the keyboard grabbed (an open menu does). Asked by trying to grab it
  // with the server held, so that no client's own grab can come between this grab and its release.
  bool keyboardGrabbed() const {
    if (!display_) return false;
    XGrabServer(display_);
    const int status = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                                      CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XUngrabServer(display_);
    XSync(display_, False);
    return status == AlreadyGrabbed;
  }
  // The process whose window has the keyboard focus (the _NET_WM_PID of the focus window or the
  // first window above it that names one); 0 when none does.
  long focusProcess() const {
    ::Window w = focusWindow();
    const Atom pidAtom = display_ ? XInternAtom(display_, "_NET_WM_PID", True) : None;
    while (display_ && pidAtom != None && w != None && w != PointerRoot) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool read = XGetWindowProperty(display_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                           &after, &data) == Success;
      const long pid = read && data && count == 1 && format == 32 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : 0;
      if (data) XFree(data);
      if (pid != 0) return pid;
      ::Window root = None, parent = None;
      ::Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &n)) break;
      if (children) XFree(children);
      if (parent == root || parent == None) break;
      w = parent;
    }
    return 0;
  }

 private:
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }

  Display* display_;
};

// The X server's screen saver switched on (what a blanked or powered-down display looks like to
// a program) or off, on a connection of the test's own; any input also ends it. False when no
// display opens.
inline bool forceScreenSaver(bool on) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XForceScreenSaver(display, on ? ScreenSaverActive : ScreenSaverReset);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace kestro::testing
