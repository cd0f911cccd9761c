/*
 * Decides whether this process can use an X server, then wraps one Xlib connection whose queries
 * answer with an empty value when something is missing. A Connection opens only if the check for
 * its Reach finds no obstacle, and its methods test the display pointer, so one that never opened
 * can still be called. Window and number properties are read through cardinals; the process id
 * lookup combines that with the search for a client window. Memory that Xlib hands out is copied
 * and freed before a method returns.
 */
#include "platform/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/desktop_session.h"

namespace kestro::platform::x11 {

std::optional<Absence> absence() {
  // An empty result means nothing is absent, so X11 can be used. The none case leaves the switch
  // to share the final return.
  switch (sessionKindOf(SessionEnvironment::fromProcess())) {
    case SessionKind::x11: return std::nullopt;
    case SessionKind::wayland: return Absence::wayland;
    case SessionKind::none: break;
  }
  return Absence::noDisplay;
}

std::optional<std::string> unavailableReason() {
  const std::optional<Absence> why = absence();
  if (!why) return std::nullopt;
  if (*why == Absence::wayland) return std::string("this needs an X11 session; it isn't available under Wayland");
  return std::string("no X display is set (DISPLAY is empty)");
}

std::optional<std::string> ownWindowsUnavailableReason() {
  const SessionEnvironment environment = SessionEnvironment::fromProcess();
  // A non-empty DISPLAY is enough for the program's own windows, even in a Wayland session, which
  // unavailableReason turns away.
  if (!environment.display.empty()) return std::nullopt;
  if (sessionKindOf(environment) == SessionKind::wayland)
    return std::string("this Wayland session has no XWayland display (DISPLAY is empty)");
  return std::string("no X display is set (DISPLAY is empty)");
}

namespace {
// Xlib's default handler ends the process on any protocol error; a window that went away
// between two requests is normal here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

Connection::Connection(Reach reach) {
  // Both checks return a reason when access is impossible, so a filled optional leaves display_
  // null and the connection closed.
  if (reach == Reach::desktop ? unavailableReason() : ownWindowsUnavailableReason()) return;
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  // Xlib keeps one error handler for the whole process, so this covers other Display connections
  // too and outlasts this object.
  XSetErrorHandler(ignoreErrors);
  root_ = DefaultRootWindow(display_);
}

Connection::~Connection() {
  if (display_) XCloseDisplay(display_);
}

int Connection::fd() const { return display_ ? ConnectionNumber(display_) : -1; }

// False makes the server create the atom if the name is new, so a property that nobody has set yet
// still gets a valid atom.
Atom Connection::atom(const char* name) { return display_ ? XInternAtom(display_, name, False) : 0; }

std::optional<std::vector<unsigned long>> Connection::cardinals(Window w, const char* property, Atom type) {
  if (!display_ || !w) return std::nullopt;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so at most 1024 values are read. A property that doesn't exist
  // gives Success with null data, which the next check turns into nullopt.
  int status = XGetWindowProperty(display_, w, atom(property), 0, 1024, False, type, &actualType, &format,
                                  &count, &after, &data);
  if (status != Success || !data) return std::nullopt;
  std::optional<std::vector<unsigned long>> out;
  // On a type mismatch the server reports the real type and no items. The buffer still has to be
  // freed, so this path doesn't return early. An empty property of the right type gives an empty
  // vector, not nullopt.
  if (actualType == type && format == 32) {
    // Format 32 comes back as an array of longs whatever the architecture.
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.emplace(values, values + count);
  }
  XFree(data);
  return out;
}

std::optional<Window> Connection::windowProperty(Window w, const char* property) {
  auto values = cardinals(w, property, XA_WINDOW);
  // Zero is None in X, so a property holding it counts as absent.
  if (!values || values->empty() || values->front() == 0) return std::nullopt;
  return values->front();
}

std::optional<std::string> Connection::stringProperty(Window w, const char* property) {
  if (!display_ || !w) return std::nullopt;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Any type is accepted, so STRING and UTF8_STRING both work, and the bytes are returned
  // unconverted. The limit of 4096 units is 16384 bytes.
  int status = XGetWindowProperty(display_, w, atom(property), 0, 4096, False, AnyPropertyType, &actualType,
                                  &format, &count, &after, &data);
  if (status != Success || !data) return std::nullopt;
  std::optional<std::string> out;
  // At format 8 the count is in bytes. Passing it keeps embedded zeros, which some properties use
  // to separate several strings.
  if (format == 8) out.emplace(reinterpret_cast<char*>(data), count);
  XFree(data);
  return out;
}

std::optional<std::pair<std::string, std::string>> Connection::wmClass(Window w) {
  if (!display_ || !w) return std::nullopt;
  XClassHint hint{};
  if (!XGetClassHint(display_, w, &hint)) return std::nullopt;
  std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

namespace {
bool hasProperty(Display* d, Window w, Atom a) {
  int count = 0;
  Atom* atoms = XListProperties(d, w, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (atoms[i] == a) found = true;
  if (atoms) XFree(atoms);
  return found;
}

// Searches depth first, testing a window before its children. The tree can change during the
// search; a window that has gone makes XQueryTree fail and ends only that branch.
std::optional<Window> findClient(Display* d, Window w, Atom wmState, int depth) {
  if (hasProperty(d, w, wmState)) return w;
  if (depth == 0) return std::nullopt;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  // Topmost child first.
  for (unsigned int i = count; i-- > 0 && !found;) found = findClient(d, children[i], wmState, depth - 1);
  if (children) XFree(children);
  return found;
}
}  // namespace

Window Connection::clientWindow(Window w) {
  if (!display_ || !w) return w;
  // Window managers set WM_STATE on the client window, which may sit inside a frame. Depth 3 tests
  // w and up to three levels below it; if none has the property, w itself is returned.
  return findClient(display_, w, atom("WM_STATE"), 3).value_or(w);
}

std::optional<std::int64_t> Connection::pidOf(Window w) {
  if (!display_ || !w) return std::nullopt;
  // The window itself is tried first, then the client inside it, since a frame often lacks the
  // property its client carries.
  for (Window candidate : {w, clientWindow(w)}) {
    auto pid = cardinals(candidate, "_NET_WM_PID", XA_CARDINAL);
    if (pid && !pid->empty() && pid->front() > 0) return static_cast<std::int64_t>(pid->front());
  }
  return std::nullopt;
}

std::optional<Window> Connection::topLevelAt(int rootX, int rootY) {
  if (!display_) return std::nullopt;
  int x = 0, y = 0;
  // Translating from root to root leaves the coordinates alone; the call is made for child, the
  // mapped child of the root that contains the point.
  Window child = 0;
  // The server looks through windows whose input region is empty (click-through overlays).
  if (!XTranslateCoordinates(display_, root_, root_, rootX, rootY, &x, &y, &child) || child == None)
    return std::nullopt;
  return child;
}

Window Connection::topLevelOf(Window w) {
  if (!display_ || !w) return w;
  Window current = w;
  // The bound ends the climb even if windows are reparented while it runs.
  for (int i = 0; i < 32; ++i) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, current, &root, &parent, &children, &count)) return current;
    if (children) XFree(children);
    // A parent equal to the root means current is top level. The root has no parent, so passing
    // the root returns it unchanged.
    if (parent == root || parent == None) return current;
    current = parent;
  }
  return current;
}

std::optional<std::array<int, 4>> Connection::rootGeometry(Window w) {
  if (!display_ || !w) return std::nullopt;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, w, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, so the window's own origin is
  // translated to root coordinates instead. The result is ordered x, y, width, height.
  if (!XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
  return std::array<int, 4>{x, y, attributes.width, attributes.height};
}

void Connection::flush() {
  if (display_) XFlush(display_);
}

void Connection::sync() {
  // Unlike flush, this waits until the server has processed the requests sent so far. False keeps
  // queued events.
  if (display_) XSync(display_, False);
}

}  // namespace kestro::platform::x11
