// Synthetic input on X11 through XTest: buttons 1 (left), 3 (right) and 2 (middle), one wheel
// click per line (buttons 4 and 5 up and down, 6 and 7 left and right), keys by keysym with
// Control, Shift, Alt or Super held around them.
#include "platform/input_events.h"
#include "platform/input_monitor.h"
#include "platform/screens.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>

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

 private:
  bool ready() const { return connection_.isOpen() && hasXTest_; }
  Point toPixel(Point p) const {
    const Point px = screens_ ? pointToPixel(screens_->screens(), p) : p;
    return {std::round(px.x), std::round(px.y)};
  }

  const Screens* screens_;
  mutable x11::Connection connection_;
  bool hasXTest_ = false;
};

}  // namespace

std::unique_ptr<InputEvents> makeSystemInputEvents(const Screens* screens) {
  return std::make_unique<XTestInputEvents>(screens);
}

}  // namespace kestro::platform
