/*
 * Checks the tool sets, the list filters and the sign-in address test against literal names and
 * addresses. Expected names are written out as strings, not taken from the catalog, so a renamed
 * catalog tool shows up here as a failure. Filter results are reduced to names before comparing,
 * which tests content and order together.
 */
#include "core/agent/agent_tool_sets.h"

#include <gtest/gtest.h>

#include "core/agent/agent_test_support.h"
#include "core/tools/tool_catalog.h"

namespace kestro {
namespace {

using agent_testing::names;
using agent_testing::tool;

// Only the name and the arguments matter to the functions tested; the remaining constructor values
// are fixed fillers.
ToolCall call(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("c", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

TEST(AgentToolSets, SetsHoldCatalogNamesExactly) {
  // The size catches an added or dropped entry, and also two entries that turn out to share one
  // name, since a set would merge them.
  EXPECT_EQ(AgentToolSets::readOnlyTools().size(), 15u);
  EXPECT_EQ(AgentToolSets::pointingTools(),
            (std::unordered_set<std::string>{"point_at_element", "point_at_rect", "draw_sketch"}));
  EXPECT_EQ(AgentToolSets::lookTools(),
            (std::unordered_set<std::string>{"screen_snapshot", "view_screen", "screen_scroll", "screen_zoom"}));
  EXPECT_EQ(AgentToolSets::documentWriteTools(), (std::unordered_set<std::string>{"type_into_doc", "write_in_doc"}));
  for (const auto& name : AgentToolSets::readOnlyTools()) {
    // speak_to_user is accepted by name, so this check does not depend on the catalog lookup
    // finding it.
    EXPECT_TRUE(ToolCatalog::find(name) || name == ToolCatalog::speakToUser().name) << name;
  }
  EXPECT_TRUE(AgentToolSets::readOnlyTools().count("speak_to_user"));
  // Membership is case-sensitive: a differently capitalised name is not a member.
  EXPECT_FALSE(AgentToolSets::readOnlyTools().count("Screen_Snapshot"));
  EXPECT_FALSE(AgentToolSets::lookTools().count("VIEW_SCREEN"));
}

TEST(AgentToolSets, FiltersKeepOrderAndDropWhatTheAskCannotUse) {
  // Mixes the tools the filters remove with two they must keep: open_url, and a lower-case
  // integration-like name that lacks the "COMPOSIO_" marker.
  const std::vector<ToolDefinition> tools{tool("write_in_doc"),
                                          tool("create_document"),
                                          tool("mcp__composio__COMPOSIO_SEARCH_TOOLS"),
                                          tool("composio_search_lowercase"),
                                          tool("type_into_doc"),
                                          tool("open_url")};
  struct Case {
    std::vector<ToolDefinition> kept;
    std::vector<std::string> expected;
  };
  // The two document-file rows differ only in the flag, and so only in whether the integration
  // search tool remains. The empty list must come back empty.
  const std::vector<Case> cases{
      {AgentToolSets::typingAskTools(tools), {"write_in_doc", "composio_search_lowercase", "type_into_doc", "open_url"}},
      {AgentToolSets::artifactAskTools(tools, false),
       {"create_document", "mcp__composio__COMPOSIO_SEARCH_TOOLS", "composio_search_lowercase", "open_url"}},
      {AgentToolSets::artifactAskTools(tools, true), {"create_document", "composio_search_lowercase", "open_url"}},
      {AgentToolSets::typingAskTools({}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.kept), c.expected);

  // A single space is not empty and stays; nothing is trimmed.
  EXPECT_EQ(AgentToolSets::nonEmpty({"a", "", " ", "b"}), (std::vector<std::string>{"a", " ", "b"}));
  EXPECT_EQ(AgentToolSets::builtInNames({"open_url", "mcp__gmail__send", "xmcp__a", "MCP__b"}),
            (std::vector<std::string>{"open_url", "xmcp__a", "MCP__b"}));
  const std::vector<ToolCall> later{call("speak_to_user"), call("point_at_rect")};
  EXPECT_TRUE(AgentToolSets::anyPointing(later));
  // The shortened span holds only the speaking call, so the pointing call after it must not be
  // seen.
  EXPECT_FALSE(AgentToolSets::anyPointing(std::span<const ToolCall>(later).first(1)));
  EXPECT_FALSE(AgentToolSets::anyPointing({}));
}

// A sign-in address holds a connect word as a whole piece of the address; a word inside a longer
// piece ("author", "authuser", "connectivity") is no sign-in.
TEST(AgentToolSets, ConnectWordsMatchWholePiecesOfTheAddress) {
  struct Case {
    std::map<std::string, std::string> arguments;
    bool connect;
  };
  // In the address with both "oauth2" and "auth" it is the second piece that matches, as the lone
  // "oauth2" row shows by failing. Capitals in the path do not matter. The "link" row holds a
  // connect word under another argument name, which must not be read.
  const std::vector<Case> cases{
      {{{"url", "https://connect.composio.dev/link/abc"}}, true},
      {{{"url", "https://accounts.google.com/o/oauth2/auth?client_id=x"}}, true},
      {{{"url", "https://backend.composio.dev/api/v1/s/abc"}}, true},
      {{{"url", "https://example.com/OAuth/start"}}, true},
      {{{"url", "https://example.com/Connect"}}, true},
      {{{"url", "https://blog.example.com/author/jane"}}, false},
      {{{"url", "https://mail.google.com/mail/u/0/?authuser=0"}}, false},
      {{{"url", "https://example.com/connectivity-test"}}, false},
      {{{"url", "https://example.com/oauth2"}}, false},
      {{{"url", ""}}, false},
      {{{"link", "https://connect.composio.dev"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // The row without arguments needs its own message, since taking the first element of an empty
    // map is undefined.
    EXPECT_EQ(AgentToolSets::urlHasConnectWord(call("open_url", c.arguments), AgentToolSets::connectWords()), c.connect)
        << (c.arguments.empty() ? "(no url)" : c.arguments.begin()->second);
  }
}

}  // namespace
}  // namespace kestro
