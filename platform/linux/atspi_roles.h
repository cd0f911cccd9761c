#pragma once
// AT-SPI roles as the raw accessibility role names the snapshot's role tables use ("push button"
// is "AXButton", "entry" is "AXTextField", ...), and AT-SPI action names as raw action names.

#include <string>
#include <string_view>

namespace kestro::platform::atspi {

struct RoleContext {
  bool singleLine = false;         // the element's state set holds "single line"
  bool multiLine = false;          // ... "multi line"
  bool parentIsApplication = false;  // a top-level window of its application
  bool editable = false;             // ... "editable"
};

// `role` is an AtspiRole value.
std::string axRoleName(int role, const RoleContext& context = {});
// "press", "click", "activate", "toggle", "jump" (any case) are "AXPress"; "ShowMenu" is
// "AXShowMenu"; "increase" and "decrease" are "AXIncrement" and "AXDecrement"; anything else
// keeps its name.
std::string axActionName(std::string_view atspiAction);

}  // namespace kestro::platform::atspi
