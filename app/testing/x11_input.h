#pragma once
// Input posted with XTest the way a user's devices would post it, on an X connection of the
// test's own: for the tests that run inside the private X11 desktop (x11_session.h). Header
// only, so that only the tests that include it link libX11 and libXtst; include it after Qt's
// headers (Xlib's macros clash with Qt's names).

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string_view>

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

 private:
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }

  Display* display_;
};

}  // namespace kestro::testing
