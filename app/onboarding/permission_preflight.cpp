/*
 * Turns a tool name into a refusal or nothing by giving the permission snapshot, the clock and the
 * last opening time to PreflightRules::decide. check also carries out the opening that a decision
 * may ask for. Both hooks go through check, so they share lastOpen_.
 */
#include "app/onboarding/permission_preflight.h"

#include "core/onboarding/preflight_rules.h"
#include "platform/permissions.h"
#include "platform/workspace.h"

namespace kestro {

PermissionPreflight::PermissionPreflight(platform::Permissions& permissions, platform::Workspace& workspace,
                                         const Clock& clock)
    : permissions_(permissions), workspace_(workspace), clock_(clock) {}

std::optional<PermissionRefusal> PermissionPreflight::check(std::string_view toolName) {
  const PreflightRules::Need need = PreflightRules::need(toolName);
  if (need == PreflightRules::Need::none) return std::nullopt;
  const platform::PermissionSnapshot& s = permissions_.snapshot();
  PreflightRules::AccessibilityGap gap = PreflightRules::AccessibilityGap::none;
  if (s.accessibilityBlock == platform::AccessibilityBlock::noX11Input) gap = PreflightRules::AccessibilityGap::noX11Input;
  if (s.accessibilityBlock == platform::AccessibilityBlock::noRegistry) gap = PreflightRules::AccessibilityGap::noRegistry;
  const MonoTime now = clock_.monotonicNow();
  PreflightRules::Decision d =
      PreflightRules::decide(need, gap, s.screenRecording.state == PermissionState::granted, lastOpen_, now);
  if (d.opens) {
    // The time is recorded even when nothing is launched below, as for screen viewing or an absent
    // program.
    lastOpen_ = now;
    // Screen viewing has no settings program: only an X11 session at the next login gives it.
    if (need == PreflightRules::Need::accessibility && s.accessibilitySettings)
      workspace_.openSettingsPanel(*s.accessibilitySettings);
  }
  return std::move(d.refusal);
}

PermissionPreflight::Hook PermissionPreflight::hook() {
  // The hook captures a plain this, so the preflight itself must outlive it.
  return [this](std::string_view toolName) { return check(toolName); };
}

std::function<std::optional<std::string>(std::string_view)> PermissionPreflight::sentenceHook() {
  // Only the message is kept, but the full check runs, including any opening.
  return [this](std::string_view toolName) -> std::optional<std::string> {
    if (std::optional<PermissionRefusal> refusal = check(toolName)) return std::move(refusal->message);
    return std::nullopt;
  };
}

}  // namespace kestro
