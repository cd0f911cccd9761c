// Synthetic input on X11 through XTest: buttons 1 (left), 3 (right) and 2 (middle), one wheel
// click per line (buttons 4 and 5 up and down, 6 and 7 left and right), keys by keysym with
// Control, Shift, Alt or Super held around them.
//
// Text goes through the layout's own keys where it has the character on a plain or shifted
// level (and is in its first group with Caps Lock off). Anything else goes through spare keycodes (ones the keymap leaves empty, at least two, at most eight):
// each code point is bound to the next of them as its keysym (Latin-1 as itself, everything else
// 0x1000000 + code point, on both shift levels so that no case conversion applies) and pressed
// with XTest. Clients translate a key with the keymap they hold when they get to it, which may
// already be a later one: the keycodes take turns, so a keycode is rebound only several code
// points later, when the key last pressed on it has long been read. They are emptied again when
// the object goes.
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/screens.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/text/text.h"
#include "platform/linux/desktop_backends.h"
#include "platform/linux/x11_display.h"

namespace kestro::platform {

namespace {

class XTestInputEvents final : public InputEvents {
 public:
  explicit XTestInputEvents(const Screens* screens) : screens_(screens) {
    if (!connection_.isOpen()) return;
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(connection_.display(), &event, &error, &major, &minor);
  }

  ~XTestInputEvents() override {
    if (!ready() || !spareFound_) return;
    for (KeyCode code : spare_) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(connection_.display(), code, 2, none, 1);
    }
    connection_.sync();
  }

  std::optional<std::string> unavailableReason() const override {
    if (auto reason = x11::unavailableReason()) return reason;
    if (!connection_.isOpen()) return std::string("the X display could not be opened");
    if (!hasXTest_) return std::string("the X server lacks the XTest extension");
    return std::nullopt;
  }

  bool postButton(int button, bool down, int /*clickState*/, Point at) override {
    if (!ready()) return false;
    const unsigned int x = button == 0 ? 1 : button == 1 ? 3 : button == 2 ? 2 : 0;
    if (x == 0) return false;
    // Press where the click is meant, whatever the user did with the mouse meanwhile.
    if (down) {
      const Point px = toPixel(at);
      if (!XTestFakeMotionEvent(connection_.display(), -1, int(px.x), int(px.y), CurrentTime)) return false;
    }
    const bool ok = XTestFakeButtonEvent(connection_.display(), x, down ? True : False, CurrentTime);
    connection_.flush();
    return ok;
  }

  bool postScroll(int verticalLines, int horizontalLines) override {
    if (!ready()) return false;
    bool ok = true;
    const auto clicks = [&](unsigned int button, int n) {
      for (int i = 0; i < n && ok; ++i)
        ok = XTestFakeButtonEvent(connection_.display(), button, True, CurrentTime) &&
             XTestFakeButtonEvent(connection_.display(), button, False, CurrentTime);
    };
    if (verticalLines > 0) clicks(4, verticalLines);
    if (verticalLines < 0) clicks(5, -verticalLines);
    if (horizontalLines > 0) clicks(6, horizontalLines);
    if (horizontalLines < 0) clicks(7, -horizontalLines);
    connection_.flush();
    return ok;
  }

  bool postKey(std::uint32_t keySym, bool down, std::uint32_t modifiers) override {
    if (!ready()) return false;
    Display* d = connection_.display();
    const KeyCode code = XKeysymToKeycode(d, keySym);
    if (code == 0) return false;
    std::vector<KeyCode> held;
    const std::pair<std::uint32_t, KeySym> modifierKeys[] = {{ControlModifier, XK_Control_L},
                                                             {ShiftModifier, XK_Shift_L},
                                                             {AltModifier, XK_Alt_L},
                                                             {SuperModifier, XK_Super_L}};
    for (const auto& [bit, sym] : modifierKeys)
      if (modifiers & bit)
        if (KeyCode c = XKeysymToKeycode(d, sym)) held.push_back(c);
    bool ok = true;
    if (down) {
      for (KeyCode c : held) ok = XTestFakeKeyEvent(d, c, True, CurrentTime) && ok;
      ok = XTestFakeKeyEvent(d, code, True, CurrentTime) && ok;
    } else {
      ok = XTestFakeKeyEvent(d, code, False, CurrentTime) && ok;
      for (auto it = held.rbegin(); it != held.rend(); ++it) ok = XTestFakeKeyEvent(d, *it, False, CurrentTime) && ok;
    }
    connection_.flush();
    return ok;
  }

  bool postText(std::string_view text) override {
    if (!ready() || !findSpareKeycodes()) return false;
    Display* d = connection_.display();
    refreshKeymap();
    // The layout's own keys serve while it is in its first group with Caps Lock off; every
    // remapping makes each client (the window manager too) reload its keymap.
    XkbStateRec state{};
    const bool useLayout = XkbGetState(d, XkbUseCoreKbd, &state) == Success && state.group == 0 &&
                           !(state.locked_mods & LockMask);
    bool ok = true;
    for (char32_t cp : text::toUtf32(text)) {
      const KeySym sym = keySymFor(cp);
      if (const auto key = useLayout ? layoutKey(sym) : std::nullopt) {
        const KeyCode shift = key->second ? XKeysymToKeycode(d, XK_Shift_L) : 0;
        if (shift) ok = XTestFakeKeyEvent(d, shift, True, CurrentTime) && ok;
        ok = XTestFakeKeyEvent(d, key->first, True, CurrentTime) && ok;
        ok = XTestFakeKeyEvent(d, key->first, False, CurrentTime) && ok;
        if (shift) ok = XTestFakeKeyEvent(d, shift, False, CurrentTime) && ok;
        continue;
      }
      const KeyCode code = spare_[nextSpare_];
      nextSpare_ = (nextSpare_ + 1) % spare_.size();
      KeySym syms[2] = {sym, sym};
      XChangeKeyboardMapping(d, code, 2, syms, 1);
      ok = XTestFakeKeyEvent(d, code, True, CurrentTime) && ok;
      ok = XTestFakeKeyEvent(d, code, False, CurrentTime) && ok;
    }
    connection_.flush();
    return ok;
  }

 private:
  static KeySym keySymFor(char32_t cp) {
    if (cp == U'\t') return XK_Tab;
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    return 0x1000000 + cp;
  }

  // Xlib keeps a copy of the keymap, brought up to date by the mapping events this connection
  // receives (other clients' layout changes and our own rebinding alike).
  void refreshKeymap() {
    Display* d = connection_.display();
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
  }

  // The layout's key for the keysym in the first group, and whether it needs Shift; nothing for
  // a keysym the layout lacks or puts on another level (and never one of our spare keys).
  std::optional<std::pair<KeyCode, bool>> layoutKey(KeySym sym) {
    Display* d = connection_.display();
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0 || std::find(spare_.begin(), spare_.end(), code) != spare_.end()) return std::nullopt;
    if (XkbKeycodeToKeysym(d, code, 0, 0) == sym) return std::pair{code, false};
    if (XkbKeycodeToKeysym(d, code, 0, 1) == sym) return std::pair{code, true};
    return std::nullopt;
  }

  // The highest keycodes without any keysym.
  bool findSpareKeycodes() {
    if (spareFound_) return true;
    if (spareSearched_) return false;
    spareSearched_ = true;
    Display* d = connection_.display();
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(d, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!map) return false;
    for (int code = maxCode; code >= minCode && spare_.size() < kMaxSpare; --code) {
      bool empty = true;
      for (int i = 0; i < perCode && empty; ++i) empty = map[(code - minCode) * perCode + i] == NoSymbol;
      if (empty) spare_.push_back(KeyCode(code));
    }
    XFree(map);
    spareFound_ = spare_.size() >= 2;
    return spareFound_;
  }

  bool ready() const { return connection_.isOpen() && hasXTest_; }
  Point toPixel(Point p) const {
    const Point px = screens_ ? pointToPixel(screens_->screens(), p) : p;
    return {std::round(px.x), std::round(px.y)};
  }

  const Screens* screens_;
  mutable x11::Connection connection_;
  bool hasXTest_ = false;
  static constexpr std::size_t kMaxSpare = 8;
  std::vector<KeyCode> spare_;
  std::size_t nextSpare_ = 0;
  bool spareSearched_ = false;
  bool spareFound_ = false;
};

}  // namespace

std::unique_ptr<InputEvents> makeXTestInputEvents(const Screens* screens) {
  return std::make_unique<XTestInputEvents>(screens);
}

}  // namespace kestro::platform
