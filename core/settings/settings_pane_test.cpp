/*
 * Covers the pane list, the second line of the sidebar rows and the choice of the monthly meter.
 * Subtitles and highlighting are checked together from one table, because both are derived from
 * the same facts.
 */
#include "core/settings/settings_pane.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(SettingsPane, RawValuesTitlesAndOrder) {
  // Walking the full list proves that no two panes share a raw text, since the search would return
  // the earlier one.
  for (SettingsPane pane : kAllSettingsPanes) EXPECT_EQ(settingsPaneFromRaw(rawValue(pane)), pane);
  EXPECT_EQ(settingsPaneFromRaw("MCP"), std::nullopt);
  EXPECT_EQ(settingsPaneFromRaw("mcp "), std::nullopt);
  EXPECT_EQ(title(SettingsPane::brain), "Brain & Search");
  EXPECT_EQ(title(SettingsPane::mcp), "Integrations");
  EXPECT_EQ(kSidebarOrder[2], SettingsPane::skills);
  // Spending is reached through its card, so a row for it here would give it two entries.
  for (SettingsPane pane : kSidebarOrder) EXPECT_NE(pane, SettingsPane::spending);
}

TEST(SettingsPane, SidebarSubtitles) {
  using P = SettingsPane;
  struct Case {
    P pane;
    SidebarFacts facts;
    std::optional<std::string> subtitle;
    bool highlighted = false;
  };
  const auto byok = LLMAccessMode::bringYourOwnKey;
  // Each row names only the facts that differ from the defaults: managed mode, nothing saved,
  // voice on, counts of zero and no update. Designated initializers must follow the declaration
  // order of SidebarFacts. The Spending row sets updateAvailable to show that an update affects
  // General alone.
  const Case cases[] = {
      {P::mcp, {}, "Connect apps to start"},
      {P::mcp, {.enabledMCPServerCount = 1}, "1 server"},
      {P::mcp, {.enabledMCPServerCount = 2}, "2 servers"},
      {P::mcp, {.enabledMCPServerCount = 4}, "4 servers"},
      {P::brain, {.hasKestroSessionSaved = true}, "Signed in"},
      {P::brain, {}, "Sign in"},
      {P::brain, {.llmAccessMode = byok, .hasClaudeKeySaved = true}, "Claude"},
      {P::brain, {.llmAccessMode = byok, .hasKestroSessionSaved = true}, "Brain key required"},
      {P::spending, {.updateAvailable = true}, std::nullopt},
      {P::general, {}, std::nullopt},
      {P::general, {.updateAvailable = true}, "Update available", true},
      {P::voice, {}, "Replies on"},
      {P::voice, {.voiceEnabled = false}, "Replies off"},
      {P::skills, {}, "Expert briefs"},
      {P::skills, {.userSkillCount = 2}, "2 custom"},
      {P::skills, {.userSkillCount = 3}, "3 custom"},
  };
  for (const Case& c : cases) {
    // Adds the pane's raw text to a failure, since the loop would otherwise report the same source
    // position for every row.
    SCOPED_TRACE(std::string(rawValue(c.pane)));
    EXPECT_EQ(sidebarSubtitle(c.pane, c.facts), c.subtitle);
    EXPECT_EQ(sidebarRowHighlighted(c.pane, c.facts), c.highlighted);
  }
}

TEST(SettingsPane, MonthlyPlanMeterOnlyOnTheManagedBrain) {
  const auto managed = LLMAccessMode::kestroManaged, byok = LLMAccessMode::bringYourOwnKey;
  // A saved key makes no difference in managed mode; it counts only together with own-key mode.
  EXPECT_TRUE(showsMonthlyPlanMeter(true, managed, false));
  EXPECT_TRUE(showsMonthlyPlanMeter(true, managed, true));
  EXPECT_TRUE(showsMonthlyPlanMeter(true, byok, false));  // own-key mode without a key
  EXPECT_FALSE(showsMonthlyPlanMeter(true, byok, true));
  EXPECT_FALSE(showsMonthlyPlanMeter(false, managed, false));
  EXPECT_FALSE(showsMonthlyPlanMeter(false, byok, true));
}

}  // namespace
}  // namespace kestro
