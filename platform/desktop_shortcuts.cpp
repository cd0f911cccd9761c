/*
 * Builds the shortcut table once, on the first call, and hands every caller the same list by
 * reference.
 */
#include "platform/desktop_shortcuts.h"

namespace kestro::platform {

const std::vector<DesktopShortcutInfo>& desktopShortcutList() {
  static const std::vector<DesktopShortcutInfo> list = {
      {DesktopShortcut::talk, "talk", "Talk to Kestro", "CTRL+ALT+K"},
      {DesktopShortcut::type, "type", "Type to Kestro", "CTRL+ALT+SHIFT+K"},
  };
  return list;
}

}  // namespace kestro::platform
