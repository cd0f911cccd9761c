// _NET_WM_DESKTOP, input shapes and the windows' visibility through the X connection Qt already
// holds.

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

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

bool setInputShape(QWindow& window, const std::vector<QRect>& rects) {
  xcb_connection_t* c = qtX11Connection();
  if (!c || !window.handle()) return false;
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
  if (!shape || !shape->present) return false;
  const double scale = window.devicePixelRatio();
  std::vector<xcb_rectangle_t> out;
  out.reserve(rects.size());
  for (const QRect& r : rects) {
    if (r.isEmpty()) continue;
    const int x0 = static_cast<int>(std::floor(r.left() * scale));
    const int y0 = static_cast<int>(std::floor(r.top() * scale));
    const int x1 = static_cast<int>(std::ceil((r.left() + r.width()) * scale));
    const int y1 = static_cast<int>(std::ceil((r.top() + r.height()) * scale));
    out.push_back({static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
                   static_cast<std::uint16_t>(y1 - y0)});
  }
  // No rectangles at all: an empty input region (nothing of the window takes the pointer).
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       static_cast<xcb_window_t>(window.winId()), 0, 0, static_cast<std::uint32_t>(out.size()),
                       out.data());
  xcb_flush(c);
  return true;
}

namespace {

// The VisibilityNotify events of one window, read from Qt's own event stream: Qt asks the X
// server for none, so the window's event mask gains them here.
class X11WindowOcclusion final : public WindowOcclusion, public QAbstractNativeEventFilter {
 public:
  explicit X11WindowOcclusion(xcb_window_t id) : id_(id) { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~X11WindowOcclusion() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool isFullyCovered() const override { return covered_; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY) return false;
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != id_) return false;
    const bool covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (covered != covered_) {
      covered_ = covered;
      emit changed(covered_);
    }
    return false;
  }

 private:
  xcb_window_t id_;
  bool covered_ = false;
};

}  // namespace

std::unique_ptr<WindowOcclusion> watchWindowOcclusion(QWindow& window) {
  xcb_connection_t* c = qtX11Connection();
  if (!c || !window.handle()) return nullptr;
  const auto id = static_cast<xcb_window_t>(window.winId());
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr), &std::free);
  if (!attributes) return nullptr;
  // The mask is this client's own for the window: Qt's events stay, the visibility ones join.
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  return std::make_unique<X11WindowOcclusion>(id);
}

}  // namespace kestro::platform
