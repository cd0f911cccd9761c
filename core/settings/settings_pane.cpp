/*
 * Turns a settings pane and the facts the window gathered into the texts and flags the sidebar
 * shows. The functions keep no state, so the window has to call them again when a fact changes.
 */
#include "core/settings/settings_pane.h"

namespace kestro {

std::string_view rawValue(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::mcp: return "mcp";
    case SettingsPane::brain: return "brain";
    case SettingsPane::spending: return "spending";
    case SettingsPane::general: return "general";
    case SettingsPane::voice: return "voice";
    case SettingsPane::skills: return "skills";
  }
  return "mcp";
}

// Searches by rawValue, so a pane missing from kAllSettingsPanes could not be restored from its
// text.
std::optional<SettingsPane> settingsPaneFromRaw(std::string_view raw) {
  for (SettingsPane pane : kAllSettingsPanes)
    if (rawValue(pane) == raw) return pane;
  return std::nullopt;
}

std::string_view title(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::mcp: return "Integrations";
    case SettingsPane::brain: return "Brain & Search";
    case SettingsPane::spending: return "Spending";
    case SettingsPane::general: return "General";
    case SettingsPane::voice: return "Voice";
    case SettingsPane::skills: return "Skills";
  }
  return "Integrations";
}

std::optional<std::string> sidebarSubtitle(SettingsPane pane, const SidebarFacts& f) {
  switch (pane) {
    case SettingsPane::mcp:
      // Zero gets an invitation instead of a count; 1 gives "1 server" and 2 gives "2 servers".
      if (f.enabledMCPServerCount == 0) return "Connect apps to start";
      return std::to_string(f.enabledMCPServerCount) + " server" + (f.enabledMCPServerCount == 1 ? "" : "s");
    case SettingsPane::brain:
      // Managed mode looks only at the session and own-key mode only at the Claude key, so a saved
      // session doesn't hide "Brain key required".
      if (f.llmAccessMode == LLMAccessMode::kestroManaged) return f.hasKestroSessionSaved ? "Signed in" : "Sign in";
      return f.hasClaudeKeySaved ? "Claude" : "Brain key required";
    // Spending has no row in kSidebarOrder, so it has no second line.
    case SettingsPane::spending: return std::nullopt;
    case SettingsPane::general:
      if (f.updateAvailable) return "Update available";
      return std::nullopt;
    case SettingsPane::voice: return f.voiceEnabled ? "Replies on" : "Replies off";
    case SettingsPane::skills:
      if (f.userSkillCount <= 0) return "Expert briefs";
      return std::to_string(f.userSkillCount) + " custom";
  }
  return std::nullopt;
}

bool sidebarRowHighlighted(SettingsPane pane, const SidebarFacts& facts) {
  return pane == SettingsPane::general && facts.updateAvailable;
}

bool showsMonthlyPlanMeter(bool hasKestroSessionSaved, LLMAccessMode mode, bool hasClaudeKeySaved) {
  if (!hasKestroSessionSaved) return false;
  // Own-key mode alone doesn't hide the meter: with a session but no saved key, the inner
  // condition is false and the plan's month is still shown.
  return !(mode == LLMAccessMode::bringYourOwnKey && hasClaudeKeySaved);
}

}  // namespace kestro
