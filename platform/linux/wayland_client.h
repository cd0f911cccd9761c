#pragma once
// Kestro's own connection to the Wayland compositor, for the protocols through which a wlroots
// compositor lets a client act on and watch the rest of the desktop (the virtual keyboard and
// pointer, the foreign toplevels, idle notification). Kestro's windows are X11 windows on
// XWayland, so this is the process's only Wayland connection: one, shared by the objects that
// use it, read on the main thread whenever its socket has data.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;

class QSocketNotifier;

namespace kestro::platform {

class WaylandClient final : public QObject {
  Q_OBJECT
 public:
  // The process's connection, made on the first call (the compositor asked for its globals);
  // null outside a Wayland session or when the compositor does not answer.
  static std::shared_ptr<WaylandClient> shared();
  ~WaylandClient() override;
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  wl_display* display() const { return display_; }
  // The first seat the compositor advertised; null when it has none.
  wl_seat* seat() const { return seat_; }
  // What the seat has now (wl_seat's capability bits: pointer 1, keyboard 2, touch 4). A client
  // asks for a seat's keyboard only while it has one: a headless mutter ends itself otherwise.
  std::uint32_t seatCapabilities() const { return capabilities_; }
  // Whether the compositor advertises the global (by interface name).
  bool offers(const char* interface) const;
  // A new object of an advertised global, at most at `version`; null when it is not offered.
  void* bind(const wl_interface* interface, std::uint32_t version);

  // Sends the requests made so far.
  void flush();
  // Waits until the compositor has handled every request made so far and its answers have been
  // dispatched, at most `limit`; false when it did not answer in time or the connection broke.
  bool roundtrip(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
  // The compositor went away or refused a request: nothing more can be sent.
  bool isBroken() const { return broken_; }

 signals:
  void broke();

 private:
  explicit WaylandClient(wl_display* display);
  void readEvents();
  void markBroken();
  static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version);
  static void globalRemoved(void* data, wl_registry*, std::uint32_t name);

  struct Global {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
  };

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t capabilities_ = 0;
  std::map<std::string, Global> globals_;
  QSocketNotifier* notifier_ = nullptr;
  bool broken_ = false;
};

// Dispatches the display's events until the compositor has answered a sync sent now, at most
// `limit`, without an event loop; false when it did not answer in time or the connection broke.
bool waylandRoundtrip(wl_display* display, std::chrono::milliseconds limit);

}  // namespace kestro::platform
