// _NET_WM_DESKTOP, the keyboard focus and input shapes through the X connection Qt already holds;
// the windows' visibility over a connection of its own.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QSocketNotifier>
#include <QWindow>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop_session.h"
#include "platform/desktop_windows.h"
#include "platform/linux/qt_x11_connection.h"

namespace kestro::platform {
namespace {

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
  return tree ? tree->root : XCB_WINDOW_NONE;
}

}  // namespace

bool showOnAllDesktops(QWindow& window) {
  xcb_connection_t* c = qtX11Connection();
  if (!c) return false;
  auto id = static_cast<xcb_window_t>(window.winId());
  xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
  if (!id || desktop == XCB_ATOM_NONE) return false;
  const std::uint32_t all = kAllDesktops;
  // Before mapping the window manager reads the property; afterwards it must be asked.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
  if (window.isVisible()) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = desktop;
    event.data.data32[0] = all;
    event.data.data32[1] = 1;  // from an application
    xcb_window_t root = rootOf(c, id);
    if (root != XCB_WINDOW_NONE) {
      xcb_send_event(c, 0, root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    }
  }
  xcb_flush(c);
  return true;
}

std::optional<std::uint32_t> windowDesktop(const QWindow& window) {
  xcb_connection_t* c = qtX11Connection();
  if (!c || !window.handle()) return std::nullopt;
  xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return std::nullopt;
  auto id = static_cast<xcb_window_t>(window.winId());
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, id, desktop, XCB_ATOM_CARDINAL, 0, 1),
                             nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

InputFocus takeInputFocus(QWindow& window) {
  xcb_connection_t* c = qtX11Connection();
  if (!c || !window.handle()) return InputFocus::notOffered;
  const auto id = static_cast<xcb_window_t>(window.winId());
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr), &std::free);
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return InputFocus::notMappedYet;
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
  xcb_flush(c);
  return InputFocus::taken;
}

namespace {

// Sets one of the window's shapes to `rects` (points), or takes the shape away; sent at once, or
// left in the connection's buffer for the next flush.
bool setShape(QWindow& window, xcb_shape_kind_t kind, const std::vector<QRect>* rects, bool flush = true) {
  xcb_connection_t* c = qtX11Connection();
  if (!c || !window.handle()) return false;
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
  if (!shape || !shape->present) return false;
  const auto id = static_cast<xcb_window_t>(window.winId());
  if (!rects) {
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
    xcb_flush(c);
    return true;
  }
  const double scale = window.devicePixelRatio();
  std::vector<xcb_rectangle_t> out;
  out.reserve(rects->size());
  for (const QRect& r : *rects) {
    if (r.isEmpty()) continue;
    const int x0 = static_cast<int>(std::floor(r.left() * scale));
    const int y0 = static_cast<int>(std::floor(r.top() * scale));
    const int x1 = static_cast<int>(std::ceil((r.left() + r.width()) * scale));
    const int y1 = static_cast<int>(std::ceil((r.top() + r.height()) * scale));
    out.push_back({static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
                   static_cast<std::uint16_t>(y1 - y0)});
  }
  // No rectangles at all: an empty region.
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                       static_cast<std::uint32_t>(out.size()), out.data());
  if (flush) xcb_flush(c);
  return true;
}

}  // namespace

bool setInputShape(QWindow& window, const std::vector<QRect>& rects) {
  // No rectangles: nothing of the window takes the pointer.
  return setShape(window, XCB_SHAPE_SK_INPUT, &rects);
}

bool setWindowShape(QWindow& window, const std::optional<std::vector<QRect>>& rects, ShapeSend send) {
  return setShape(window, XCB_SHAPE_SK_BOUNDING, rects ? &*rects : nullptr, send == ShapeSend::now);
}

void sendWindowRequests() {
  if (xcb_connection_t* c = qtX11Connection()) xcb_flush(c);
}

bool floatsPanelsUnmanaged() {
  const DesktopSession& session = desktopSession();
  return session.kind == SessionKind::wayland && session.ownWindowsOnX11();
}

bool inputShapeTakenAtMap() { return floatsPanelsUnmanaged() && desktopSession().compositor != Compositor::wlroots; }

namespace {

class X11WindowOcclusion;

// The VisibilityNotify events of Kestro's windows, over an X connection of their own: the event
// mask a client selects on a window is that client's alone, and Qt sets its own afresh whenever
// a window's flags change (a window kept above, then not), which would drop the visibility
// events from a mask shared with Qt. One connection for the process, read on the main thread.
class VisibilityEvents final : public QObject {
 public:
  // None where no X display can be opened.
  static VisibilityEvents* shared() {
    static QPointer<VisibilityEvents> events;
    static bool tried = false;
    if (!events && !tried) {
      tried = true;
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      if (c && xcb_connection_has_error(c) == 0) events = new VisibilityEvents(c);
      else if (c) xcb_disconnect(c);
    }
    return events;
  }
  ~VisibilityEvents() override { xcb_disconnect(c_); }

  void watch(xcb_window_t id, X11WindowOcclusion* watcher) {
    if (watchers_.count(id) == 0) select(id, XCB_EVENT_MASK_VISIBILITY_CHANGE);
    watchers_.emplace(id, watcher);
  }
  void unwatch(xcb_window_t id, X11WindowOcclusion* watcher) {
    for (auto [it, last] = watchers_.equal_range(id); it != last; ++it) {
      if (it->second != watcher) continue;
      watchers_.erase(it);
      break;
    }
    if (watchers_.count(id) == 0) select(id, 0);  // (an error, ignored, if the window has gone)
  }

 private:
  explicit VisibilityEvents(xcb_connection_t* c)
      : QObject(QCoreApplication::instance()),
        c_(c),
        notifier_(new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &VisibilityEvents::read);
  }

  void select(xcb_window_t id, std::uint32_t mask) {
    xcb_change_window_attributes(c_, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
  }

  void read();

  xcb_connection_t* c_;
  QSocketNotifier* notifier_;
  std::multimap<xcb_window_t, X11WindowOcclusion*> watchers_;
};

class X11WindowOcclusion final : public WindowOcclusion {
 public:
  X11WindowOcclusion(VisibilityEvents& events, xcb_window_t id) : events_(&events), id_(id) { events.watch(id, this); }
  ~X11WindowOcclusion() override {
    if (events_) events_->unwatch(id_, this);
  }

  bool isFullyCovered() const override { return covered_; }

  void follow(std::uint8_t state) {
    const bool covered = state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (covered == covered_) return;
    covered_ = covered;
    emit changed(covered_);
  }

 private:
  QPointer<VisibilityEvents> events_;
  xcb_window_t id_;
  bool covered_ = false;
};

void VisibilityEvents::read() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
    if ((event->response_type & 0x7F) == XCB_VISIBILITY_NOTIFY) {
      const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
      // Copied first: a watcher's signal may end another watcher (or itself).
      std::vector<X11WindowOcclusion*> watching;
      for (auto [it, last] = watchers_.equal_range(visibility->window); it != last; ++it) watching.push_back(it->second);
      for (X11WindowOcclusion* watcher : watching) {
        const auto [first, last] = watchers_.equal_range(visibility->window);
        if (std::any_of(first, last, [watcher](const auto& entry) { return entry.second == watcher; }))
          watcher->follow(visibility->state);
      }
    }
    std::free(event);
  }
}

}  // namespace

std::unique_ptr<WindowOcclusion> watchWindowOcclusion(QWindow& window) {
  if (!qtX11Connection() || !window.handle()) return nullptr;
  VisibilityEvents* events = VisibilityEvents::shared();
  if (!events) return nullptr;
  return std::make_unique<X11WindowOcclusion>(*events, static_cast<xcb_window_t>(window.winId()));
}

}  // namespace kestro::platform
