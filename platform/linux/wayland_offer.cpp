// The compositor's registry, asked once: which globals it offers. Its own connection, closed
// again at once; bounded in time, since a compositor that stopped answering must not hold the
// start.

#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "platform/desktop_session.h"

namespace kestro::platform {

namespace {

constexpr auto kAnswerWait = std::chrono::seconds(2);

void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* offer = static_cast<WaylandOffer*>(data);
  struct Row {
    const char* interface;
    bool WaylandOffer::*flag;
  };
  static constexpr Row kRows[] = {
      {"zwlr_layer_shell_v1", &WaylandOffer::layerShell},
      {"zwp_virtual_keyboard_manager_v1", &WaylandOffer::virtualKeyboard},
      {"zwlr_virtual_pointer_manager_v1", &WaylandOffer::virtualPointer},
      {"zwlr_foreign_toplevel_manager_v1", &WaylandOffer::foreignToplevel},
      {"ext_idle_notifier_v1", &WaylandOffer::idleNotify},
      {"org_kde_kwin_idle", &WaylandOffer::kdeIdle},
  };
  for (const Row& row : kRows)
    if (std::strcmp(interface, row.interface) == 0) offer->*row.flag = true;
}

void forgetGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {noteGlobal, forgetGlobal};

void answered(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener kSyncListener = {answered};

// The globals arrive before the answer to a sync sent after the registry's request.
WaylandOffer askCompositor() {
  WaylandOffer offer;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return offer;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &offer);
  bool done = false;
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kSyncListener, &done);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  while (!done) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    if (wl_display_flush(display) < 0) {
      wl_display_cancel_read(display);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      wl_display_cancel_read(display);
      break;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
  }
  offer.reached = done;
  wl_callback_destroy(sync);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offer;
}

}  // namespace

const DesktopSession& desktopSession() {
  static const DesktopSession session = [] {
    const SessionEnvironment environment = SessionEnvironment::fromProcess();
    const WaylandOffer offer = sessionKindOf(environment) == SessionKind::wayland ? askCompositor() : WaylandOffer{};
    return decideDesktopSession(environment, offer);
  }();
  return session;
}

}  // namespace kestro::platform
