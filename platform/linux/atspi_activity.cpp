// AT-SPI's headers pull in GLib, whose `signals` identifiers clash with Qt's keyword macro:
// nothing of Qt may be included in this file.
#include <atspi/atspi.h>

#include "platform/linux/atspi_activity.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/atspi_glib.h"

namespace kestro::platform {

namespace {

// The events that say where the user is: a window activated, an element focused.
constexpr const char* kEvents[] = {"window:activate", "object:state-changed:focused", "object:state-changed:active"};

using atspi::hasState;
using atspi::takeString;

std::int64_t pidOf(AtspiAccessible* o) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(o, &error);
  if (error) {
    g_error_free(error);
    return 0;
  }
  return pid;
}

std::string nameOf(AtspiAccessible* o) {
  GError* error = nullptr;
  std::string name = takeString(atspi_accessible_get_name(o, &error));
  if (error) g_error_free(error);
  return name;
}

AtspiRole roleOf(AtspiAccessible* o) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(o, &error);
  if (error) g_error_free(error);
  return role;
}

// The top-level window an element is in: the child of its application on its way up.
AtspiAccessible* windowOf(AtspiAccessible* element) {
  AtspiAccessible* current = element ? static_cast<AtspiAccessible*>(g_object_ref(element)) : nullptr;
  for (int depth = 0; current && depth < 64; ++depth) {
    GError* error = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(current, &error);
    if (error) g_error_free(error);
    if (!parent) break;
    if (roleOf(parent) == ATSPI_ROLE_APPLICATION) {
      g_object_unref(parent);
      return current;
    }
    g_object_unref(current);
    current = parent;
  }
  if (current) g_object_unref(current);
  return nullptr;
}

}  // namespace

struct AtspiActivity::State {
  std::int64_t ownPid = 0;
  Handler onChange;
  AtspiEventListener* listener = nullptr;
  bool listening = false;
  std::optional<AtspiFront> current;
  // The element the latest focus event named (another application's).
  AtspiAccessible* focused = nullptr;

  void note(AtspiFront front) {
    if (current && *current == front) return;
    current = front;
    if (onChange) onChange(front);
  }

  // Kestro's own windows are told by their process alone: its adaptor answers on this thread.
  AtspiFront frontOf(AtspiAccessible* source, std::int64_t pid) {
    AtspiFront front;
    front.pid = pid;
    if (pid == ownPid) return front;
    GError* error = nullptr;
    AtspiAccessible* app = atspi_accessible_get_application(source, &error);
    if (error) g_error_free(error);
    if (app) {
      front.appName = nameOf(app);
      g_object_unref(app);
    }
    if (roleOf(source) == ATSPI_ROLE_APPLICATION) return front;
    AtspiAccessible* window = windowOf(source);
    if (window) {
      front.windowTitle = nameOf(window);
      g_object_unref(window);
    }
    return front;
  }

  static void onEvent(AtspiEvent* event, void* data) {
    // Each listener is handed a copy of the event of its own to free (its source and sender
    // referenced with it).
    const std::unique_ptr<AtspiEvent, void (*)(AtspiEvent*)> owned(
        event, [](AtspiEvent* copy) { if (copy) g_boxed_free(ATSPI_TYPE_EVENT, copy); });
    auto* self = static_cast<State*>(data);
    if (!event || !event->source || !event->type) return;
    const bool activated = std::strcmp(event->type, "window:activate") == 0;
    // A state event counts when the state was gained.
    if (!activated && event->detail1 != 1) return;
    const std::int64_t pid = pidOf(event->source);
    if (pid <= 0) return;
    if (!activated && pid != self->ownPid && std::strcmp(event->type, "object:state-changed:focused") == 0) {
      if (self->focused) g_object_unref(self->focused);
      self->focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
    }
    self->note(self->frontOf(event->source, pid));
  }
};

AtspiActivity::AtspiActivity(std::int64_t ownPid, Handler onChange) : state_(std::make_unique<State>()) {
  state_->ownPid = ownPid;
  state_->onChange = std::move(onChange);
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("AT_SPI_BUS_ADDRESS")) return;
  const int rc = atspi_init();
  if (rc != 0 && rc != 1) return;
  state_->listener = atspi_event_listener_new(&State::onEvent, state_.get(), nullptr);
  bool any = false;
  for (const char* type : kEvents) {
    GError* error = nullptr;
    any = atspi_event_listener_register(state_->listener, type, &error) || any;
    if (error) g_error_free(error);
  }
  state_->listening = any;
}

AtspiActivity::~AtspiActivity() {
  if (state_->focused) g_object_unref(state_->focused);
  if (!state_->listener) return;
  for (const char* type : kEvents) {
    GError* error = nullptr;
    atspi_event_listener_deregister(state_->listener, type, &error);
    if (error) g_error_free(error);
  }
  g_object_unref(state_->listener);
}

bool AtspiActivity::isListening() const { return state_->listening; }

std::optional<AtspiFront> AtspiActivity::current() const { return state_->current; }

namespace {

// Calls `visit` with each application other than Kestro and each of its windows, until it
// answers true.
template <typename Visit>
void eachWindow(std::int64_t ownPid, Visit visit) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return;
  GError* error = nullptr;
  const int apps = atspi_accessible_get_child_count(desktop, &error);
  if (error) g_error_free(error);
  bool done = false;
  for (int i = 0; i < apps && !done; ++i) {
    error = nullptr;
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    if (error) g_error_free(error);
    if (!app) continue;
    const std::int64_t pid = pidOf(app);
    if (pid > 0 && pid != ownPid) {
      error = nullptr;
      const int windows = atspi_accessible_get_child_count(app, &error);
      if (error) g_error_free(error);
      for (int w = 0; w < windows && !done; ++w) {
        error = nullptr;
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, &error);
        if (error) g_error_free(error);
        if (!window) continue;
        done = visit(app, pid, window);
        g_object_unref(window);
      }
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
}

}  // namespace

std::optional<AtspiFront> AtspiActivity::scan() {
  if (!state_->listening) return std::nullopt;
  std::optional<AtspiFront> found;
  eachWindow(state_->ownPid, [&](AtspiAccessible* app, std::int64_t pid, AtspiAccessible* window) {
    if (!hasState(window, ATSPI_STATE_ACTIVE)) return false;
    found = AtspiFront{pid, nameOf(app), nameOf(window)};
    return true;
  });
  if (found) state_->note(*found);
  return found;
}

std::optional<std::int64_t> AtspiActivity::pidOfWindowTitled(const std::string& title) {
  if (!state_->listening || title.empty()) return std::nullopt;
  if (state_->current && state_->current->windowTitle == title) return state_->current->pid;
  std::optional<std::int64_t> found;
  eachWindow(state_->ownPid, [&](AtspiAccessible*, std::int64_t pid, AtspiAccessible* window) {
    if (nameOf(window) != title) return false;
    found = pid;
    return true;
  });
  return found;
}

namespace {

// The focused element under `element` (itself included), looking at a bounded number of nodes.
AtspiAccessible* focusedWithin(AtspiAccessible* element, int& budget) {
  if (!element || --budget < 0) return nullptr;
  if (hasState(element, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(element));
  GError* error = nullptr;
  const int n = atspi_accessible_get_child_count(element, &error);
  if (error) {
    g_error_free(error);
    return nullptr;
  }
  for (int i = 0; i < n && budget > 0; ++i) {
    error = nullptr;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, &error);
    if (error) g_error_free(error);
    if (!child) continue;
    AtspiAccessible* found = focusedWithin(child, budget);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

}  // namespace

bool AtspiActivity::insertAtFocus(std::string_view text) {
  if (!state_->listening || text.empty()) return false;
  AtspiAccessible* target = nullptr;
  if (state_->focused && hasState(state_->focused, ATSPI_STATE_FOCUSED))
    target = static_cast<AtspiAccessible*>(g_object_ref(state_->focused));
  if (!target) {
    // No focus event since Kestro started: the focused element of the active window.
    eachWindow(state_->ownPid, [&](AtspiAccessible*, std::int64_t, AtspiAccessible* window) {
      if (!hasState(window, ATSPI_STATE_ACTIVE)) return false;
      int budget = 4000;
      target = focusedWithin(window, budget);
      return true;
    });
  }
  if (!target) return false;
  bool inserted = false;
  AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(target);
  AtspiText* textual = atspi_accessible_get_text_iface(target);
  if (editable && textual) {
    GError* error = nullptr;
    const int caret = atspi_text_get_caret_offset(textual, &error);
    if (!error) {
      const std::string contents(text);
      // Toolkits read the length in bytes (GTK) or cut at it in UTF-16 units (Qt): the byte count
      // is never short for either.
      inserted = atspi_editable_text_insert_text(editable, caret, contents.c_str(), int(contents.size()), &error);
      if (error) {
        g_error_free(error);
        error = nullptr;
        inserted = false;
      }
      if (inserted) {
        const glong characters = g_utf8_strlen(contents.c_str(), glong(contents.size()));
        atspi_text_set_caret_offset(textual, caret + int(characters), &error);
      }
    }
    if (error) g_error_free(error);
  }
  if (editable) g_object_unref(editable);
  if (textual) g_object_unref(textual);
  g_object_unref(target);
  return inserted;
}

}  // namespace kestro::platform
