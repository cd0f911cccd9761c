// The compositor's registry, asked once: which globals it offers. Its own connection, closed
// again at once; bounded in time, since a compositor that stopped answering must not hold the
// start.

#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "platform/desktop_session.h"
#include "platform/linux/wayland_client.h"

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

// The globals arrive before the answer to a sync sent after the registry's request.
WaylandOffer askCompositor() {
  WaylandOffer offer;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return offer;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &offer);
  offer.reached = waylandRoundtrip(display, kAnswerWait);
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
