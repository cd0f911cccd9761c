#pragma once
// The panes of the settings window: their order, titles and the live second line of each
// sidebar row, and whether the sidebar shows the managed plan's month instead of today's spend.
// Pure: the window hands in what it read from the settings, the MCP configuration, the skill
// folder and the update status.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/llm/brain_model.h"

namespace kestro {

enum class SettingsPane { mcp, brain, spending, general, voice, skills };

inline constexpr std::array<SettingsPane, 6> kAllSettingsPanes{SettingsPane::mcp,     SettingsPane::brain,
                                                               SettingsPane::spending, SettingsPane::general,
                                                               SettingsPane::voice,   SettingsPane::skills};
// The panes with a sidebar row, in row order (Spending's entry is the card above them).
inline constexpr std::array<SettingsPane, 5> kSidebarOrder{SettingsPane::mcp, SettingsPane::brain, SettingsPane::skills,
                                                           SettingsPane::general, SettingsPane::voice};

std::string_view rawValue(SettingsPane pane);
std::optional<SettingsPane> settingsPaneFromRaw(std::string_view raw);
// "Integrations", "Brain & Search", "Spending", "General", "Voice", "Skills".
std::string_view title(SettingsPane pane);

// What the sidebar's second lines are made of.
struct SidebarFacts {
  LLMAccessMode llmAccessMode = LLMAccessMode::kestroManaged;
  bool hasKestroSessionSaved = false;
  bool hasClaudeKeySaved = false;
  bool voiceEnabled = true;
  int userSkillCount = 0;
  int enabledMCPServerCount = 0;
  bool updateAvailable = false;
};

std::optional<std::string> sidebarSubtitle(SettingsPane pane, const SidebarFacts& facts);
// Only General, while an update is known (its subtitle is then orange).
bool sidebarRowHighlighted(SettingsPane pane, const SidebarFacts& facts);

// The managed account's month is what the sidebar card and the Spending pane lead with: a
// session is saved and the model does not run on the user's own saved Claude key.
bool showsMonthlyPlanMeter(bool hasKestroSessionSaved, LLMAccessMode mode, bool hasClaudeKeySaved);

}  // namespace kestro
