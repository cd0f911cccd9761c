/*
 * Sorts a tool name into what it needs, then decides from the desktop's state whether to refuse.
 * The caller keeps the time of the last opening and passes it in, so decide changes nothing
 * itself.
 */
#include "core/onboarding/preflight_rules.h"

#include <array>
#include <string>

#include "core/tools/tool_catalog.h"

namespace kestro::PreflightRules {

namespace {

struct Names {
  std::array<std::string, 7> accessibility;
  std::string screenshot;
};

// Built on the first call and kept for the process, so later checks only compare strings.
const Names& names() {
  static const Names n{{ToolCatalog::screenSnapshot().name, ToolCatalog::screenAct().name,
                        ToolCatalog::screenClickAt().name, ToolCatalog::typeIntoDoc().name,
                        ToolCatalog::writeInDoc().name, ToolCatalog::pointAtElement().name,
                        ToolCatalog::pressKey().name},
                       ToolCatalog::takeScreenshot().name};
  return n;
}

}  // namespace

Need need(std::string_view toolName) {
  const Names& n = names();
  for (const std::string& name : n.accessibility)
    if (name == toolName) return Need::accessibility;
  return n.screenshot == toolName ? Need::screenshot : Need::none;
}

Decision decide(Need need, AccessibilityGap gap, bool screenCapturable, std::optional<Time> lastOpen, Time now) {
  Decision d;
  if (need == Need::accessibility && gap != AccessibilityGap::none) {
    d.refusal = PermissionRefusal{gap == AccessibilityGap::noX11Input ? kNoX11Message : kNoRegistryMessage,
                                  kAccessibilityOutcome};
  } else if (need == Need::screenshot && !screenCapturable) {
    d.refusal = PermissionRefusal{kScreenshotMessage, kScreenRecordingOutcome};
  } else {
    return d;
  }
  // Only a refusal gets this far. After an opening at second 0, a miss at 299 opens nothing and
  // one at 300 does.
  d.opens = !lastOpen || now - *lastOpen >= kGate;
  return d;
}

}  // namespace kestro::PreflightRules
