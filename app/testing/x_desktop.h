#pragma once
// The private X desktop's windows as the window manager sees them, for tests and the benchmarks
// of the whole program (header only; include it after Qt's headers, as Xlib's macros clash with
// Qt's names): the windows of a process, the clients by stacking and by title, their desktop,
// and closing or minimising one as its buttons do.

#include <QRect>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

struct XWindowInfo {
  ::Window id = 0;
  QRect frame;  // root coordinates
  bool viewable = false;
  std::vector<std::string> ancestorClasses;
  bool overrideRedirect = false;  // placed by its program, not the window manager: a menu, a tooltip
};

class XDesktop {
 public:
  XDesktop() : d_(XOpenDisplay(nullptr)) {}
  ~XDesktop() {
    if (d_) XCloseDisplay(d_);
  }
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;
  bool isOpen() const { return d_ != nullptr; }

  // Every window whose _NET_WM_PID is `pid`, with its place on screen and the WM_CLASS classes
  // of the windows above it.
  std::vector<XWindowInfo> windowsOf(long pid) {
    std::vector<XWindowInfo> out;
    walk(DefaultRootWindow(d_), {}, pid, out);
    return out;
  }
  // The window manager's client windows, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<::Window> clientsBottomToTop() {
    std::vector<::Window> out;
    for (unsigned long id : cardinals(DefaultRootWindow(d_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) out.push_back(id);
    return out;
  }
  // The client window the window manager lists with this title (_NET_WM_NAME), if any.
  std::optional<::Window> clientNamed(const std::string& title) {
    for (unsigned long id : cardinals(DefaultRootWindow(d_), "_NET_CLIENT_LIST", XA_WINDOW))
      if (nameOf(id) == title) return id;
    return std::nullopt;
  }
  std::string nameOf(::Window w) {
    Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    Atom atom = XInternAtom(d_, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, atom, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }
  std::optional<long> pidOf(::Window w) {
    const auto values = cardinals(w, "_NET_WM_PID", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    return static_cast<long>(values[0]);
  }
  // _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop.
  std::optional<unsigned long> desktopOf(::Window w) {
    const auto values = cardinals(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    return values[0] & 0xFFFFFFFFul;
  }
  // Whether the window manager keeps `w` above other windows (_NET_WM_STATE_ABOVE).
  bool keptAbove(::Window w) {
    const Atom above = XInternAtom(d_, "_NET_WM_STATE_ABOVE", True);
    const auto states = cardinals(w, "_NET_WM_STATE", XA_ATOM);
    return above != None && std::find(states.begin(), states.end(), above) != states.end();
  }
  // What the window manager sends when the user closes `w` (WM_DELETE_WINDOW).
  void askToClose(::Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &event);
    XFlush(d_);
  }
  // The window the window manager holds active (_NET_ACTIVE_WINDOW), if any.
  std::optional<::Window> activeWindow() {
    const auto values = cardinals(DefaultRootWindow(d_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (values.empty() || values[0] == 0) return std::nullopt;
    return static_cast<::Window>(values[0]);
  }
  // What a window's minimise button asks of the window manager (WM_CHANGE_STATE to iconic).
  void minimise(::Window w) {
    XIconifyWindow(d_, w, DefaultScreen(d_));
    XFlush(d_);
  }
  // Whether the window manager holds `w` minimised (WM_STATE iconic).
  bool isMinimised(::Window w) {
    const Atom wmState = XInternAtom(d_, "WM_STATE", True);
    if (wmState == None) return false;
    const std::vector<unsigned long> state = cardinals(w, "WM_STATE", wmState);
    return !state.empty() && state[0] == IconicState;
  }
  // Paints the desktop's background in one colour (what shows around Kestro's windows).
  void paintBackground(unsigned long rgb) {
    XSetWindowBackground(d_, DefaultRootWindow(d_), rgb);
    XClearWindow(d_, DefaultRootWindow(d_));
    XFlush(d_);
  }

 private:
  std::vector<unsigned long> cardinals(::Window w, const char* name, Atom kind) {
    std::vector<unsigned long> out;
    Atom atom = XInternAtom(d_, name, True);
    if (atom == None) return out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, atom, 0, 4096, False, kind, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }
  std::string classOf(::Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d_, w, &hint)) return {};
    std::string out = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
  }
  void walk(::Window w, std::vector<std::string> ancestors, long pid, std::vector<XWindowInfo>& out) {
    if (pidOf(w) == pid) {
      XWindowAttributes attributes{};
      int x = 0, y = 0;
      ::Window child = 0;
      if (XGetWindowAttributes(d_, w, &attributes) &&
          XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child))
        out.push_back({w, QRect(x, y, attributes.width, attributes.height), attributes.map_state == IsViewable, ancestors,
                       attributes.override_redirect != 0});
    }
    ancestors.push_back(classOf(w));
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return;
    std::vector<::Window> kids(children, children + count);
    if (children) XFree(children);
    for (::Window kid : kids) walk(kid, ancestors, pid, out);
  }

  Display* d_;
};

}  // namespace kestro::testing
