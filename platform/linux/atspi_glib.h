#pragma once
// Small helpers over AT-SPI's GLib objects for the files that talk to the accessibility bus.
// AT-SPI's headers pull in GLib, whose `signals` identifiers clash with Qt's keyword macro: a file
// that includes this includes nothing of Qt.

#include <atspi/atspi.h>

#include <string>

namespace kestro::platform::atspi {

// The string, freed.
inline std::string takeString(gchar* s) {
  if (!s) return {};
  std::string out(s);
  g_free(s);
  return out;
}

inline bool hasState(AtspiAccessible* o, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(o);
  if (!set) return false;
  const bool has = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return has;
}

}  // namespace kestro::platform::atspi
