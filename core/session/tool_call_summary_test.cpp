#include "core/session/tool_call_summary.h"

#include <gtest/gtest.h>

#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using Args = std::map<std::string, std::string>;
using ToolCallSummary::Labels;

ToolCall call(std::string name, Args args = {}) {
  return ToolCall("c1", std::move(name), std::move(args), ToolOrigin::builtin(), std::nullopt);
}

std::string describe(const std::string& name, Args args = {}, Labels labels = {}) {
  const ToolCall c = call(name, std::move(args));
  std::optional<ToolDefinition> def = ToolCatalog::find(name);
  return ToolCallSummary::describe(c, def.value_or(ToolDefinition{}), labels, "/home/ana");
}

struct Row {
  std::string tool;
  Args args;
  Labels labels;
  std::string expected;
};

// Every row of the summary table, byte for byte.
TEST(ToolCallSummary, GoldenTable) {
  const std::string longText(41, 'a');
  const std::string brief90 = std::string(85, 'b') + "cdefg";
  const Row rows[] = {
      {"run_shortcut", {{"name", "Morning"}}, {}, "Run Shortcut \u201cMorning\u201d."},
      {"open_app", {{"name", "Mail"}}, {}, "Open Mail."},
      {"open_url", {{"url", "https://a.example"}}, {}, "Open https://a.example."},
      {"add_reminder", {{"title", "Buy milk"}}, {}, "Add reminder: Buy milk."},
      {"add_reminder", {{"title", "Buy milk"}, {"due", "tomorrow"}}, {}, "Add reminder: Buy milk \u2014 tomorrow."},
      {"add_calendar_event", {{"title", "Lunch"}}, {}, "Add to calendar: Lunch \u2014 ."},
      {"add_calendar_event", {{"title", "Lunch"}, {"start", "noon"}}, {}, "Add to calendar: Lunch \u2014 noon."},
      {"compose_email", {{"to", "bo@x.io"}}, {}, "Open an email draft to bo@x.io."},
      {"compose_email", {}, {}, "Open an email draft."},
      {"copy_to_clipboard", {{"text", std::string(40, 'a')}}, {}, "Copy to clipboard: " + std::string(40, 'a')},
      {"copy_to_clipboard", {{"text", longText}}, {}, "Copy to clipboard: " + std::string(37, 'a') + "\u2026"},
      {"copy_to_clipboard", {{"text", std::string(39, 'a') + "\u00e9\u00e9"}}, {},
       "Copy to clipboard: " + std::string(37, 'a') + "\u2026"},
      {"take_screenshot", {}, {}, "Take a screenshot."},
      {"find_file", {{"query", "tax 2024"}}, {}, "Search your files for: tax 2024."},
      {"list_folder", {{"path", "~/Documents"}}, {}, "List what's in ~/Documents."},
      {"list_folder", {}, {}, "List what's in a folder."},
      {"move_file", {{"moves", "not json"}}, {}, "Move files."},
      {"move_file", {{"moves", R"([{"from":"/home/ana/a.txt","to":"/home/ana/Docs/"}])"}}, {}, "Move a.txt \u2192 Docs."},
      {"create_folder", {{"path", "Projects"}}, {}, "Create folder: Projects."},
      {"create_folder", {}, {}, "Create a folder."},
      {"remember", {{"name", "Ana likes tea"}}, {}, "Remember: Ana likes tea."},
      {"remember", {}, {}, "Save a fact to memory."},
      {"read_imessage_from", {{"name", "Mom"}}, {}, "Read latest iMessage from Mom."},
      {"search_imessage_history", {{"name", "Mom"}, {"query", "flight"}}, {}, "Search texts with Mom for \u201cflight\u201d."},
      {"send_imessage", {{"to", "Mom"}, {"text", "on my way\nsee you"}}, {},
       "Text Mom: \u201con my way\nsee you\u201d \u2014 send it?"},
      {"get_repo_last_commit", {}, {}, "Look up the last commit on Kestro."},
      {"get_repo_last_commit", {{"repo", ""}}, {}, "Look up the last commit on ."},
      {"open_smart_reader", {}, {}, "Summarize what's on screen."},
      {"highlight_article", {{"query", "the budget"}}, {}, "Highlight \u201cthe budget\u201d in this article."},
      {"web_search", {{"query", "rain in Porto"}}, {}, "Search the web for: rain in Porto."},
      {"run_app_action", {{"app", "Notes"}, {"action", "create"}}, {}, "Create a new note in Notes."},
      {"run_app_action", {{"app", "Nope"}, {"action", "x"}}, {}, "Run an app action."},
      {"find_calendar_event", {{"query", "dentist"}}, {}, "Search calendar for: dentist."},
      {"find_calendar_event", {}, {}, "Search your calendar."},
      {"delete_calendar_event", {{"when", "Friday"}}, {}, "Delete a calendar event."},
      {"delete_calendar_event", {{"title", "Lunch"}}, {}, "Delete event: Lunch."},
      {"delete_calendar_event", {{"title", "Lunch"}, {"when", "Friday"}}, {}, "Delete event: Lunch \u2014 Friday."},
      {"find_reminder", {{"query", "milk"}}, {}, "Search reminders for: milk."},
      {"find_reminder", {}, {}, "Search your reminders."},
      {"delete_reminder", {{"title", "Milk"}}, {}, "Delete reminder: Milk."},
      {"delete_reminder", {}, {}, "Delete a reminder."},
      {"undo_last_action", {}, {}, "Undo the last action."},
      {"screen_snapshot", {}, {}, "Read what's on the screen."},
      {"screen_click_at", {{"x", "10"}, {"y", "20"}}, {.atPoint = "Chart"}, "Click \u201cChart\u201d on screen \u2014 go ahead?"},
      {"screen_click_at", {{"x", "10"}, {"y", "20"}}, {.atPoint = ""}, "Click that spot on screen \u2014 go ahead?"},
      {"screen_click_at", {{"x", "10"}}, {}, "Click that spot on screen \u2014 go ahead?"},
      {"screen_act", {{"snapshot_id", "1"}, {"index", "0"}}, {.screenElement = "Next"},
       "Press \u201cNext\u201d on screen \u2014 go ahead?"},
      {"screen_act", {{"action", "click"}}, {}, "Press a control on screen."},
      {"screen_act", {{"action", "reset"}}, {.screenElement = "Name"}, "Fill in \u201cName\u201d on screen."},
      {"screen_act", {{"action", "TYPE_TEXT"}}, {}, "Fill in a field on screen."},
      {"point_at_element", {{"note", "Save"}}, {}, "Point at \u201cSave\u201d on screen."},
      {"point_at_element", {}, {}, "Point at it on screen."},
      {"point_at_rect", {{"note", "chart"}}, {}, "Point at \u201cchart\u201d on screen."},
      {"point_at_rect", {}, {}, "Point at it on screen."},
      {"type_into_doc", {{"text", "x"}}, {}, "Type the text into the focused document."},
      {"write_in_doc", {{"brief", "  an essay \n"}, {"target", "Current"}}, {},
       "Write \u201can essay\u201d out in the doc you have open."},
      {"write_in_doc", {{"brief", brief90}}, {}, "Write \u201c" + std::string(80, 'b') + "\u201d out in a new Google Doc."},
      {"write_in_doc", {{"target", "other"}}, {}, "Write it out in a new Google Doc."},
      {"press_key", {{"key", "return"}, {"times", "3"}}, {}, "Press the Return key 3 times \u2014 go ahead?"},
      {"press_key", {{"key", "return"}, {"times", "25"}}, {}, "Press the Return key 10 times \u2014 go ahead?"},
      {"press_key", {{"key", "escape"}, {"times", "0"}}, {}, "Press the Escape key \u2014 go ahead?"},
      {"press_key", {{"key", "escape"}, {"times", "-2"}}, {}, "Press the Escape key \u2014 go ahead?"},
      {"press_key", {{"key", "escape"}, {"times", "abc"}}, {}, "Press the Escape key \u2014 go ahead?"},
      {"press_key", {{"key", "warp"}}, {}, "Press a key."},
      {"press_key", {}, {}, "Press a key."},
  };
  for (const Row& row : rows) EXPECT_EQ(describe(row.tool, row.args, row.labels), row.expected) << row.tool;
}

TEST(ToolCallSummary, ToolsWithoutARowUseTheirOriginAndDescription) {
  EXPECT_EQ(describe("workspace_exec", {{"command", "ls"}}), ToolCatalog::find("workspace_exec")->description);

  ToolDefinition mcp;
  mcp.name = "mcp__web__fetch_page";
  mcp.origin = ToolOrigin::mcp("web", "fetch_page");
  const ToolCall fetch("c", mcp.name, {}, mcp.origin, std::nullopt);
  EXPECT_EQ(ToolCallSummary::describe(fetch, mcp, {}, "/h"), "Fetch page via web \u2014 go ahead?");

  ToolDefinition multi;
  multi.name = "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL";
  multi.origin = ToolOrigin::mcp("composio", "COMPOSIO_MULTI_EXECUTE_TOOL");
  const ToolCall two("c", multi.name, {}, multi.origin,
                     std::string(R"({"tools":[{"tool_slug":"GMAIL_SEND_EMAIL"},{"tool_slug":"SLACK_POST"}]})"));
  EXPECT_EQ(ToolCallSummary::describe(two, multi, {}, "/h"), "Gmail send email, Slack post via composio \u2014 go ahead?");
  const ToolCall none("c", multi.name, {}, multi.origin, std::nullopt);
  EXPECT_EQ(ToolCallSummary::describe(none, multi, {}, "/h"),
            "Composio multi execute tool via composio \u2014 go ahead?");
}

TEST(ToolCallSummary, HumanizeSlug) {
  EXPECT_EQ(ToolCallSummary::humanizeSlug("GMAIL_SEND_EMAIL"), "Gmail send email");
  EXPECT_EQ(ToolCallSummary::humanizeSlug("A__B"), "A b");
  EXPECT_EQ(ToolCallSummary::humanizeSlug("_x_"), "X");
  EXPECT_EQ(ToolCallSummary::humanizeSlug("___"), "___");
  EXPECT_EQ(ToolCallSummary::humanizeSlug(""), "");
  EXPECT_EQ(ToolCallSummary::humanizeSlug("\u00dfTRASSE"), "SStrasse");  // upper case may be longer
}

TEST(ToolCallSummary, TargetsAreReadOnlyFromWholeNumbers) {
  EXPECT_EQ(ToolCallSummary::screenActTarget(call("screen_act", {{"snapshot_id", "12"}, {"index", " 3\n"}})),
            std::make_pair(12LL, 3LL));
  EXPECT_FALSE(ToolCallSummary::screenActTarget(call("screen_act", {{"index", "3"}})));
  EXPECT_FALSE(ToolCallSummary::screenActTarget(call("screen_act", {{"snapshot_id", "1"}, {"index", "x"}})));
  EXPECT_EQ(ToolCallSummary::clickPoint(call("screen_click_at", {{"x", "1.5"}, {"y", " 2"}})), std::make_pair(1.5, 2.0));
  EXPECT_FALSE(ToolCallSummary::clickPoint(call("screen_click_at", {{"x", "1"}, {"y", "two"}})));
}

// The card's lines: the user sees what they approve, long values cut, credentials hidden.
TEST(ToolCallSummary, DetailsShowEveryArgumentCutAt300Characters) {
  const std::string value(400, 'v');
  const auto lines = ToolCallSummary::details(
      call("screen_act", {{"value", value}, {"action", "set_value"}, {"api_key", "sk-123"}}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "action: set_value");
  EXPECT_EQ(lines[1], "api_key: [redacted]");
  EXPECT_EQ(text::characterCount(lines[2]), 300u);
  EXPECT_EQ(lines[2], "value: " + std::string(292, 'v') + "\u2026");
  const std::string exact = std::string(300 - 7, 'w');
  EXPECT_EQ(ToolCallSummary::details(call("type_into_doc", {{"value", exact}}))[0], "value: " + exact);
  EXPECT_TRUE(ToolCallSummary::details(call("take_screenshot")).empty());
}

}  // namespace
}  // namespace kestro
