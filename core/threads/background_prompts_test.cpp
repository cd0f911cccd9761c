/*
 * Pins down the wording a background run is given and the rule for which tool calls it may make
 * without the user. The prompt tests fix one instant and pass the zone in, so the guidance can be
 * compared as exact text, time stamp included. The policy tests pair a call with the tool
 * definition it belongs to, put both through the gate under the unattended and the assist policy,
 * and compare the two answers with a table. The last test fixes the labels shown for tool names
 * and the exact members of two tool sets.
 */
#include "core/threads/background_prompts.h"

#include <gtest/gtest.h>

#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using BackgroundToolPolicy::ServerIDs;

// Name and origin come from the definition, so the call and the definition handed to the gate
// agree. `raw` carries the JSON for calls whose verdict depends on nested arguments, which the
// flat string map can't hold.
ToolCall callOf(const ToolDefinition& def, std::map<std::string, std::string> arguments = {},
                std::optional<std::string> raw = std::nullopt) {
  return ToolCall("c", def.name, std::move(arguments), def.origin, std::move(raw));
}

// Server and tool appear twice, in the joined name and in the origin: "notes" and "ping" give
// `mcp__notes__ping`. The risk is a parameter so that tools can differ in server alone.
ToolDefinition mcpTool(std::string server, std::string original, ToolRiskClass risk) {
  return ToolDefinition{"mcp__" + server + "__" + original, "", {}, risk, ToolOrigin::mcp(server, original),
                        std::nullopt};
}

TEST(BackgroundPrompts, GuidanceStampsLocalTimeWithItsOffset) {
  // 2026-03-14T09:30:00Z
  const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 9h + 30min;
  // One instant is read in three zones. On this date New York is already on summer time (-04:00)
  // while Paris is still on winter time (+01:00), so the offset has to come from the zone's rules
  // for that day and not from a fixed figure per zone.
  EXPECT_EQ(BackgroundPrompts::localTimestamp(instant, "Europe/Paris"), "2026-03-14T10:30:00+01:00");
  EXPECT_EQ(BackgroundPrompts::localTimestamp(instant, "America/New_York"), "2026-03-14T05:30:00-04:00");
  EXPECT_EQ(BackgroundPrompts::localTimestamp(instant, "UTC"), "2026-03-14T09:30:00+00:00");

  const std::string unattended = BackgroundPrompts::guidance(AgentRunPolicy::unattended, instant, "Europe/Paris");
  EXPECT_TRUE(text::startsWith(unattended, "[Current time: 2026-03-14T10:30:00+01:00] You are Kestro running an "
                                           "UNATTENDED background task."))
      << unattended;
  const std::string assist = BackgroundPrompts::guidance(AgentRunPolicy::assist, instant, "Europe/Paris");
  EXPECT_TRUE(text::startsWith(assist, "[Current time: 2026-03-14T10:30:00+01:00] You are Kestro running a background "
                                       "task the user just asked for."));
  EXPECT_TRUE(text::endsWith(assist, "End with a short, self-contained summary of exactly what you made and where it is."));
  // A minute later only the stamp differs.
  const std::string later = BackgroundPrompts::guidance(AgentRunPolicy::assist, instant + 1min, "Europe/Paris");
  // The cut at 40 falls just before the closing bracket: "[Current time: " takes 15 characters and
  // the stamp with its offset 25. The text from there on must not depend on the time.
  EXPECT_EQ(later.substr(0, 40), "[Current time: 2026-03-14T10:31:00+01:00");
  EXPECT_EQ(later.substr(40), assist.substr(40));

  // The lines trim to "a", nothing, "b c" and nothing. The empty ones are dropped before joining,
  // so they leave no double space behind.
  EXPECT_EQ(BackgroundPrompts::normalized("  a\t\n\n  b c \n"), "a b c");
  const std::string& base = BackgroundPrompts::systemPromptBase();
  EXPECT_TRUE(text::startsWith(base, "You are Kestro's background agent. Work autonomously"));
  EXPECT_TRUE(text::contains(base, "(search \u2192 execute)"));
  EXPECT_TRUE(text::endsWith(base, "exactly what you produced and where it is."));
}

// The table shows three outcomes: allowed under both policies, allowed for assist only, and
// refused under both. In these cases assist never refuses what unattended allows.
TEST(BackgroundToolPolicy, UnattendedRunsOnlyLowRiskCallsAssistAlsoDrafts) {
  const ServerIDs integration{"composio"};
  const ToolDefinition multiExecute = mcpTool("composio", "COMPOSIO_MULTI_EXECUTE_TOOL", ToolRiskClass::medium);
  // The three batches share one medium-risk definition and differ only in the slug inside the raw
  // JSON, so a change of verdict between them can only come from reading that slug.
  auto batch = [&](std::string slug) {
    return callOf(multiExecute, {}, R"({"tools":[{"tool_slug":")" + slug + R"(","arguments":{}}]})");
  };
  // Same tool name and risk as `multiExecute`, but its server is not in `integration`. The same
  // document-creating slug that assist may run there is refused here, which shows that the server
  // decides and not the name.
  const ToolDefinition lookalike = mcpTool("other", "COMPOSIO_MULTI_EXECUTE_TOOL", ToolRiskClass::medium);
  struct Case {
    std::string label;
    ToolCall call;
    ToolDefinition def;
    bool unattended;
    bool assist;
  };
  // The last two columns are the expected answers for unattended and assist. The script document
  // is refused under both because its content is Python code, although drafting is otherwise open
  // to assist.
  const std::vector<Case> cases{
      {"web search", callOf(ToolCatalog::webSearch(), {{"query", "x"}}), ToolCatalog::webSearch(), true, true},
      {"workspace_exec", callOf(ToolCatalog::workspaceExec()), ToolCatalog::workspaceExec(), false, true},
      {"open_url", callOf(ToolCatalog::openURL(), {{"url", "https://a.com"}}), ToolCatalog::openURL(), false, false},
      {"press_key", callOf(ToolCatalog::pressKey(), {{"key", "a"}}), ToolCatalog::pressKey(), false, false},
      {"run_shortcut", callOf(ToolCatalog::runShortcut(), {{"name", "x"}}), ToolCatalog::runShortcut(), false, false},
      {"script document",
       callOf(ToolCatalog::createDocument(), {{"format", "docx"}, {"content", "from docx import Document\ndoc = Document()"}}),
       ToolCatalog::createDocument(), false, false},
      {"reading batch", batch("GMAIL_FETCH_EMAILS"), multiExecute, true, true},
      {"creating batch", batch("GOOGLEDOCS_CREATE_DOCUMENT"), multiExecute, false, true},
      {"sending batch", batch("GMAIL_SEND_EMAIL"), multiExecute, false, false},
      {"lookalike server", callOf(lookalike, {}, R"({"tools":[{"tool_slug":"GOOGLEDOCS_CREATE_DOCUMENT"}]})"), lookalike,
       false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackgroundToolPolicy::mayRun(AgentRunPolicy::unattended, c.call, c.def, integration), c.unattended)
        << c.label;
    EXPECT_EQ(BackgroundToolPolicy::mayRun(AgentRunPolicy::assist, c.call, c.def, integration), c.assist) << c.label;
  }
}

TEST(BackgroundToolPolicy, LabelsAndToolSets) {
  struct Case {
    std::vector<std::string> names;
    std::string label;
  };
  // The label follows the first name and the rest are only counted: three names give "+2 more". A
  // server is shown by its first word, capitalised, so `my_server` reads "My" and `NOTION` reads
  // "Notion". `mcp_x` lacks the double underscores and falls back to the generic form.
  const std::vector<Case> cases{
      {{}, "Working\u2026"},
      {{"web_search"}, "Searching the web\u2026"},
      {{"find_file", "web_search", "open_url"}, "Searching files +2 more\u2026"},
      {{"create_document"}, "Writing a document\u2026"},
      {{"screen_snapshot"}, "Reading the screen\u2026"},
      {{"mcp__notes__list_pages"}, "Working in Notes\u2026"},
      {{"mcp__my_server__ping"}, "Working in My\u2026"},
      {{"mcp__NOTION__x"}, "Working in Notion\u2026"},
      {{"send_imessage"}, "Running send imessage\u2026"},
      {{"mcp_x"}, "Running mcp x\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackgroundToolPolicy::progressLabel(c.names), c.label);

  // Compared as whole sets, so adding or removing a tool fails here until the list is updated as
  // well. Order does not matter.
  EXPECT_EQ(BackgroundToolPolicy::excludedTools(),
            (std::unordered_set<std::string>{"start_background_task", "check_background_tasks",
                                             "resume_background_task", "start_coding_task", "watch_screen"}));
  EXPECT_EQ(BackgroundToolPolicy::pollingExemptTools(), (std::unordered_set<std::string>{"check_background_tasks"}));
}

}  // namespace
}  // namespace kestro
