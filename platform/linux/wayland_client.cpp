/*
 * Hands out one shared display connection and builds a table of the compositor's globals from
 * registry events. shared() connects and waits for a bounded round trip, whose dispatching runs
 * global(); offers(), bind() and seat() depend on that having happened. Afterwards the socket
 * notifier drives readEvents(). Both readers keep libwayland's order: prepare the read, flush,
 * poll, read or cancel, then dispatch. A fatal error leads to markBroken(), after which bind(),
 * flush() and roundtrip() refuse to work.
 */
#include "platform/linux/wayland_client.h"

#include <poll.h>
#include <wayland-client.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/desktop_session.h"

namespace kestro::platform {

namespace {

void answered(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {answered};

constexpr const char* kSeat = "wl_seat";

}  // namespace

bool waylandRoundtrip(wl_display* display, std::chrono::milliseconds limit) {
  if (!display) return false;
  // The listener writes through this stack address, so the callback has to be destroyed before the
  // function returns.
  bool done = false;
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kSyncListener, &done);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ok = true;
  while (!done) {
    // Preparing fails while events are still queued, so they are dispatched until it succeeds;
    // that alone may deliver the answer.
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) {
        ok = false;
        break;
      }
    }
    if (!ok || done) {
      // After a failed dispatch no read is prepared, so there is nothing to cancel; if the answer
      // came, the prepared read must be given up.
      if (ok) wl_display_cancel_read(display);
      break;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    // Rounded down to whole milliseconds: with 0.4 ms to go this is 0 and counts as a timeout. The
    // deadline is fixed, so unrelated events do not extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    // Reading uses up the prepared read even when it fails, so no cancel follows.
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
      ok = false;
      break;
    }
  }
  // A destroyed callback's late answer is dropped by the library.
  wl_callback_destroy(sync);
  return ok && done;
}

std::shared_ptr<WaylandClient> WaylandClient::shared() {
  // Held weakly, so the connection closes with its last user; a broken one is replaced while its
  // holders keep theirs.
  static std::weak_ptr<WaylandClient> current;
  if (auto client = current.lock(); client && !client->isBroken()) return client;
  if (sessionKindOf(SessionEnvironment::fromProcess()) != SessionKind::wayland) return nullptr;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  std::shared_ptr<WaylandClient> client(new WaylandClient(display));
  if (!client->roundtrip(std::chrono::seconds(2))) return nullptr;
  // The seat's own globals come with it; a second round trip is not needed for what we bind.
  current = client;
  return client;
}

WaylandClient::WaylandClient(wl_display* display) : display_(display) {
  static const wl_registry_listener listener = {&WaylandClient::global, &WaylandClient::globalRemoved};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &listener, this);
  notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

WaylandClient::~WaylandClient() {
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void WaylandClient::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                           std::uint32_t version) {
  auto* self = static_cast<WaylandClient*>(data);
  // The first seat only: desktops with several seats are rare, and input goes to one.
  if (std::strcmp(interface, kSeat) == 0) {
    if (self->seat_) return;
    // Version 9 on offer binds 5, version 3 binds 3. The capabilities come as a later event, so
    // capabilities_ stays 0 until that is dispatched.
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    static const wl_seat_listener seatListener = {
        [](void* data, wl_seat*, uint32_t capabilities) { static_cast<WaylandClient*>(data)->capabilities_ = capabilities; },
        [](void*, wl_seat*, const char*) {}};
    wl_seat_add_listener(self->seat_, &seatListener, self);
  }
  // The first global of an interface wins: emplace ignores a second one, such as another output.
  self->globals_.emplace(interface, Global{name, version});
}

void WaylandClient::globalRemoved(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<WaylandClient*>(data);
  for (auto it = self->globals_.begin(); it != self->globals_.end(); ++it)
    if (it->second.name == name) {
      self->globals_.erase(it);
      return;
    }
}

bool WaylandClient::offers(const char* interface) const { return globals_.count(interface) > 0; }

void* WaylandClient::bind(const wl_interface* interface, std::uint32_t version) {
  const auto it = globals_.find(interface->name);
  if (it == globals_.end() || broken_) return nullptr;
  return wl_registry_bind(registry_, it->second.name, interface, std::min(version, it->second.version));
}

void WaylandClient::flush() {
  if (broken_) return;
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) markBroken();
}

bool WaylandClient::roundtrip(std::chrono::milliseconds limit) {
  if (broken_) return false;
  const bool ok = waylandRoundtrip(display_, limit);
  // A timeout alone leaves the connection usable; only an error recorded on the display breaks it.
  if (wl_display_get_error(display_) != 0) markBroken();
  return ok;
}

void WaylandClient::readEvents() {
  if (broken_) return;
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) return markBroken();
  wl_display_flush(display_);
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  // A round trip may already have taken the data that woke the notifier, so this checks without
  // waiting.
  if (::poll(&fd, 1, 0) <= 0) {
    wl_display_cancel_read(display_);
  } else if (wl_display_read_events(display_) < 0) {
    return markBroken();
  }
  if (wl_display_dispatch_pending(display_) < 0) markBroken();
}

void WaylandClient::markBroken() {
  if (broken_) return;
  broken_ = true;
  // A closed socket stays readable and would keep waking the notifier.
  notifier_->setEnabled(false);
  emit broke();
}

}  // namespace kestro::platform
