/*
 * Checks routing from the task's words to the finished route, with the real classifiers and the
 * built-in tool catalogue plus a few made-up MCP tools. The input helper computes the flags from
 * the task, so a changed classifier can show up in the surface tests as well as in the flag table.
 * Tests that follow state across runs pass one CarriedRouting through several route calls, where
 * the order of the calls matters. The start line and the budget are tested on their own, without a
 * route.
 */
#include "core/agent/run_routing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/agent/agent_test_support.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using agent_testing::names;

// Joins server and tool name with double underscores, the form in which the expected names below
// are spelled out.
ToolDefinition mcpTool(const std::string& server, const std::string& name) {
  return agent_testing::tool("mcp__" + server + "__" + name, ToolOrigin::mcp(server, name));
}

// Built-in tools come first, as RoutingInput expects. The notes tool is an MCP tool that does not
// belong to the integration.
std::vector<ToolDefinition> candidates() {
  std::vector<ToolDefinition> tools = ToolCatalog::all();
  for (const char* name : {"COMPOSIO_SEARCH_TOOLS", "COMPOSIO_GET_TOOL_SCHEMAS", "COMPOSIO_MULTI_EXECUTE_TOOL"}) {
    tools.push_back(mcpTool("composio", name));
  }
  tools.push_back(mcpTool("notes", "append"));
  return tools;
}

bool offers(const RunRoute& route, std::string_view name) { return agent_testing::offers(route.tools, name); }

// Looks for the upper-case part of the tool name, which the lower-case server name in the prefix
// cannot match.
bool offersIntegration(const RunRoute& route) {
  const auto all = names(route.tools);
  return std::any_of(all.begin(), all.end(), [](const std::string& n) { return n.find("COMPOSIO_") != std::string::npos; });
}

// The input holds only a view of the task, so the text must outlive it; the callers pass literals
// or a named string. Firefox is always in front unless a test changes it.
RoutingInput input(std::string_view task, bool narrated = false, const ComposioToolMemory* memory = nullptr) {
  RoutingInput in;
  in.task = task;
  in.flags = RunIntentFlags::of(task);
  in.frontmostApp = "Firefox";
  in.candidates = candidates();
  in.hasNarrationHandler = narrated;
  in.memory = memory;
  return in;
}

TEST(RunRouting, FlagsAndFetchesFollowTheWordsOfTheAsk) {
  struct Case {
    std::string task;
    bool tour, cursorDrive, screenTeach, annotate, wholeDocument, typing, artifact, pureArtifact;
    bool spatialFetch, screenshotFetch;
  };
  // The rows are positional, in the order of the fields above. "what is this?" sets none of the
  // compared flags, yet its spatial words ask for both fetches. The row with quoted words ends as
  // an artifact because the quote overrides the typing reading, while the essay row, which reads
  // both ways without a quote, stays typing.
  const std::vector<Case> cases{
      {"explain what's on my screen", true, false, false, false, false, false, false, false, false, true},
      {"explain what's on my screen, the whole document top to bottom", true, false, false, false, true, false, false,
       false, false, true},
      {"show me around with the mouse", true, true, false, false, false, false, false, false, false, true},
      {"where is the export button", false, false, true, false, false, false, false, false, false, true},
      {"circle the save button on my screen", false, false, false, true, false, false, false, false, false, true},
      {"what is this?", false, false, false, false, false, false, false, false, true, true},
      {"type it out like a human into my google doc", false, false, false, false, false, true, false, false, false,
       false},
      {"make me a pdf report about our sales", false, false, false, false, false, false, true, true, false, false},
      // Live typing that the user's own quoted words turn into a document-file ask.
      {"type a poem like a human in this doc. (The user's exact words: \"make me a pdf of a poem\")", false, false,
       false, false, false, false, true, true, true, true},
      {"write my essay into the doc naturally and make a pdf report", false, false, false, false, false, true, false,
       false, false, false},
      {"send an email to bob about the launch", false, false, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const RunIntentFlags f = RunIntentFlags::of(c.task);
    EXPECT_EQ((std::vector<bool>{f.tour, f.cursorDrive, f.screenTeach, f.annotate, f.wholeDocument, f.typing,
                                 f.artifact, f.pureArtifact}),
              (std::vector<bool>{c.tour, c.cursorDrive, c.screenTeach, c.annotate, c.wholeDocument, c.typing,
                                 c.artifact, c.pureArtifact}))
        << c.task;
    // The plan takes the flags just computed, because a tour turns the spatial fetch off and the
    // screenshot on.
    const ContextFetchPlan plan = contextFetchPlan(c.task, f);
    EXPECT_EQ(plan.spatialContext, c.spatialFetch) << c.task;
    EXPECT_EQ(plan.turnScreenshot, c.screenshotFetch) << c.task;
  }
}

TEST(RunRouting, SurfaceForcedToolAndWithheldNames) {
  // One carried state serves all the routes below. It affects only the mission fields and the
  // route task, so the order of these calls does not change the tools that are checked.
  CarriedRouting carried;
  // Live typing: no document files, no integration tools, and write_in_doc goes first.
  const RunRoute typing = RunRouting::route(input("type it out like a human into my google doc"), carried);
  EXPECT_FALSE(offers(typing, "create_document"));
  EXPECT_FALSE(offersIntegration(typing));
  // It is not enough that the tools are missing from the surface: their names must be recorded as
  // removed too, which a cut made by the tier alone would not do.
  EXPECT_TRUE(typing.removedToolNames.count("create_document"));
  EXPECT_TRUE(typing.removedToolNames.count("mcp__composio__COMPOSIO_SEARCH_TOOLS"));
  EXPECT_EQ(typing.forcedToolName, "write_in_doc");

  // A pure document ask: neither live writing tool nor integration tools.
  const RunRoute document = RunRouting::route(input("make me a pdf report about our sales"), carried);
  EXPECT_TRUE(offers(document, "create_document"));
  EXPECT_FALSE(offers(document, "write_in_doc"));
  EXPECT_FALSE(offers(document, "type_into_doc"));
  EXPECT_FALSE(offersIntegration(document));

  // An ask for outside apps forces the integration's search, unless its tools are already known.
  const std::string email = "summarise my unread gmail and post the highlights to slack please";
  // Without a memory the search stays forced; the same ask is routed again below with a memory,
  // which is the only difference between the two.
  EXPECT_EQ(RunRouting::route(input(email), carried).forcedToolName, "mcp__composio__COMPOSIO_SEARCH_TOOLS");
  ComposioToolMemory memory;
  // Feeds the memory a search result naming a Gmail tool, so that it knows a slug for this ask and
  // route drops the forced search.
  memory.observe("mcp__composio__COMPOSIO_SEARCH_TOOLS", std::nullopt, R"({"tool_slug":"GMAIL_FETCH_EMAILS"})", true);
  EXPECT_EQ(RunRouting::route(input(email, false, &memory), carried).forcedToolName, std::nullopt);

  // A tour keeps only the tour's tools; what it drops is withheld by name.
  const RunRoute tour = RunRouting::route(input("explain what's on my screen", true), carried);
  EXPECT_TRUE(offers(tour, "point_at_rect"));
  EXPECT_FALSE(offers(tour, "send_imessage"));
  EXPECT_TRUE(tour.removedToolNames.count("send_imessage"));
  // The narration tool comes last because route appends it after the filters have run, so the
  // tour's surface cannot drop it.
  EXPECT_EQ(tour.tools.back().name, "speak_to_user");

  // The tiny local surface for playback; the tier's cut is not withheld.
  const RunRoute media = RunRouting::route(input("pause spotify", true), carried);
  // The exact list, including its order: four tools from the tiny tier, then the narration tool
  // added for a narrated run.
  EXPECT_EQ(names(media.tools),
            (std::vector<std::string>{"open_app", "open_url", "run_app_action", "press_key", "speak_to_user"}));
  // Empty although most of the catalogue is gone, because the tier's result is assigned directly
  // and its drops are not recorded.
  EXPECT_TRUE(media.removedToolNames.empty());

  // Plain conversation gets no tools at all, narrated or not.
  EXPECT_TRUE(RunRouting::route(input("continue", true), carried).tools.empty());
}

TEST(RunRouting, StepCapIsClamped) {
  struct Case {
    int policy;
    int cap;
  };
  // Covers both sides and both ends of the range: 0 and -3 rise to 1, 50 falls to 20, and 1, 8 and
  // 20 stay. Each value goes through the clamp directly and then through route, which shows that
  // route applies it.
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{8, 8}, Case{20, 20}, Case{50, 20}}) {
    EXPECT_EQ(RunRouting::clampedStepCap(c.policy), c.cap);
    RoutingInput in = input("send an email to bob about the launch");
    in.policyStepCap = c.policy;
    CarriedRouting carried;
    EXPECT_EQ(RunRouting::route(in, carried).stepCap, c.cap);
  }
}

TEST(RunRouting, ContinueKeepsTheMissionAndTheRouteOfTheAskItContinues) {
  CarriedRouting carried;
  const RunRoute mission = RunRouting::route(input("finish the quiz on my screen"), carried);
  EXPECT_TRUE(mission.isMission);
  EXPECT_EQ(mission.missionContext, "Firefox");
  EXPECT_EQ(mission.routeTask, "finish the quiz on my screen");

  RoutingInput next = input("continue");
  // Another application is now in front. If route read it again for a continued mission, the
  // context would become "Terminal".
  next.frontmostApp = "Terminal";
  const RunRoute continued = RunRouting::route(next, carried);
  EXPECT_TRUE(continued.isMission);
  EXPECT_EQ(continued.missionContext, "Firefox");
  EXPECT_EQ(continued.routeTask, "finish the quiz on my screen");
  // Continuing leaves the carried state as the first run set it, so a further "continue" would
  // still refer to the quiz.
  EXPECT_EQ(carried, (CarriedRouting{true, "Firefox", "finish the quiz on my screen"}));

  const RunRoute ordinary = RunRouting::route(input("send an email to bob about the launch"), carried);
  EXPECT_FALSE(ordinary.isMission);
  // A new ask that is no mission clears both the flag and the context, and replaces the route
  // task.
  EXPECT_EQ(carried, (CarriedRouting{false, "", "send an email to bob about the launch"}));

  // With an empty state there is nothing to continue, so the phrase is judged by its own words and
  // stored as the route task.
  CarriedRouting fresh;
  const RunRoute bare = RunRouting::route(input("continue"), fresh);
  EXPECT_FALSE(bare.isMission);
  EXPECT_EQ(bare.routeTask, "continue");
  EXPECT_EQ(fresh.lastRouteTask, "continue");
}

TEST(RunRouting, RunStartLineIsExact) {
  RunIntentFlags flags;
  flags.artifact = true;
  flags.pureArtifact = true;
  // The accented letter takes two bytes in UTF-8, which tells characters from bytes: 150 + 1 + 9
  // makes 160 characters, whereas a cut at 160 bytes would keep only eight of the final letters.
  const std::string task = std::string(150, 'a') + "é" + std::string(20, 'b');
  EXPECT_EQ(RunRouting::runStartLine("claude-haiku-4-5", std::nullopt, std::nullopt, 12, flags, task),
            "[Kestro][agent] run start: model=claude-haiku-4-5 effort=default forced=none tools=12 typing=false "
            "artifact=true(pure) tour=false wholeDoc=false task=" +
                std::string(150, 'a') + "é" + std::string(9, 'b'));
  // The opposite values: given effort and forced tool replace the fallback words, and "(pure)" is
  // missing when pureArtifact is false.
  RunIntentFlags tour;
  tour.tour = true;
  tour.wholeDocument = true;
  tour.typing = true;
  EXPECT_EQ(RunRouting::runStartLine("claude-opus-4-8", "high", "write_in_doc", 0, tour, "t"),
            "[Kestro][agent] run start: model=claude-opus-4-8 effort=high forced=write_in_doc tools=0 typing=true "
            "artifact=false tour=true wholeDoc=true task=t");
}

TEST(RunRouting, BudgetIsTripledForMissionsAndOpusAndTheOverrideIsUsedOnce) {
  struct Case {
    std::optional<double> override;
    double provider;
    bool mission;
    std::string model;
    double budget;
  };
  // The provider's 4 triples to 12 and is capped at 10, while 0 and -2 stay as they are even for a
  // mission on an opus model. An override is tripled by the same rule: 2 becomes 6 for a mission,
  // and 0.5 stays 0.5 for an ordinary run.
  const std::vector<Case> cases{
      {std::nullopt, 1, true, "claude-haiku-4-5", 3},
      {std::nullopt, 1, false, "claude-opus-4-8", 3},
      {std::nullopt, 4, true, "claude-sonnet-5", 10},
      {std::nullopt, 1, false, "claude-sonnet-5", 1},
      {std::nullopt, 0, true, "claude-opus-4-8", 0},
      {std::nullopt, -2, true, "claude-opus-4-8", -2},
      {0.5, 7, false, "claude-haiku-4-5", 0.5},
      {2, 7, true, "claude-haiku-4-5", 6},
  };
  for (const auto& c : cases) {
    // A copy is needed because runBudget clears the variable it is given and the case is const.
    std::optional<double> override = c.override;
    int asked = 0;
    const double budget = RunRouting::runBudget(override, [&] { ++asked; return c.provider; }, c.mission, c.model);
    EXPECT_DOUBLE_EQ(budget, c.budget);
    EXPECT_FALSE(override.has_value());
    // The provider is not called at all when an override is set, and is called exactly once
    // otherwise.
    EXPECT_EQ(asked, c.override ? 0 : 1);
  }
}

}  // namespace
}  // namespace kestro
