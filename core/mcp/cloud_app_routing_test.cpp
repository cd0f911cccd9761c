/*
 * Checks the routing with made-up tool lists, user words and window titles: first what filterTools
 * withholds, then how the frontmost app and the words decide together, then the refusal text and
 * the name and query lookups. The cases of the first test all start from the constant list
 * kOffered.
 */
#include "core/mcp/cloud_app_routing.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

// filterTools needs only a `name` member; the defaulted == lets EXPECT_EQ compare whole lists,
// order included.
struct FakeTool {
  std::string name;
  bool operator==(const FakeTool&) const = default;
};

// Mixes the four fallbacks and both router tools with two unrelated tools, so a filtered list
// shows both what goes and that the order stays.
const std::vector<FakeTool> kOffered{
    {"open_url"}, {"screen_snapshot"}, {"mcp__composio__COMPOSIO_SEARCH_TOOLS"}, {"copy_to_clipboard"},
    {"screen_act"}, {"mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL"}, {"screen_click_at"}, {"press_key"}};

TEST(CloudAppRouting, WithholdsScreenFallbacksForOnlineDocuments) {
  EXPECT_EQ(CloudAppRouting::filterTools(kOffered, "add these notes to my google doc", std::nullopt),
            (std::vector<FakeTool>{{"open_url"},
                                   {"mcp__composio__COMPOSIO_SEARCH_TOOLS"},
                                   {"mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL"},
                                   {"press_key"}}));
  // Without either router tool nothing is removed.
  std::vector<FakeTool> noExecute = kOffered;
  // Index 5 is the execute tool; if kOffered is reordered, this must follow.
  noExecute.erase(noExecute.begin() + 5);
  EXPECT_EQ(CloudAppRouting::filterTools(noExecute, "add these notes to my google doc", std::nullopt), noExecute);
  // Live typing and document files keep their own roads.
  EXPECT_EQ(CloudAppRouting::filterTools(kOffered, "type it into my google doc like a human", std::nullopt), kOffered);
  // Google Docs is only where the new report goes, so the ask counts as a local document file.
  EXPECT_EQ(CloudAppRouting::filterTools(kOffered, "write a report in google docs", std::nullopt), kOffered);
  EXPECT_EQ(CloudAppRouting::filterTools(kOffered, "what's the weather", std::nullopt), kOffered);
}

TEST(CloudAppRouting, ReadsTheFrontmostDocument) {
  struct Case {
    const char* words;
    std::optional<std::string> app;
    bool expected;
  };
  // The same Google Docs window gives true for "paste" and false for "summarise", so the verb
  // decides there. The Safari window "My Doc" counts through the browser name plus "doc". With no
  // app, only words that name a Google Doc can give true.
  const Case cases[] = {
      {"paste this there", std::string("Google Chrome \u2014 Q3 plan - Google Docs"), true},
      {"summarise it", std::string("Google Chrome \u2014 Q3 plan - Google Docs"), false},
      {"put this in the intro", std::string("Safari: docs.google.com"), true},
      {"insert a table", std::string("Safari \u2014 My Doc"), true},
      {"paste this there", std::string("Safari \u2014 Hacker News"), false},
      {"paste this there", std::nullopt, false},
      {"fix the typo in my gdoc", std::nullopt, true},
      {"write in my google doc naturally", std::nullopt, false},  // live typing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(CloudAppRouting::requestsGoogleDocs(c.words, c.app), c.expected);
  }
  EXPECT_TRUE(CloudAppRouting::shouldPreferComposio(
      "fix the typo in my gdoc", std::nullopt,
      {"x__COMPOSIO_SEARCH_TOOLS", "x__COMPOSIO_MULTI_EXECUTE_TOOL"}));
  // The same words answer false once the execute tool is gone, since half a router does not count.
  EXPECT_FALSE(CloudAppRouting::shouldPreferComposio("fix the typo in my gdoc", std::nullopt,
                                                     {"x__COMPOSIO_SEARCH_TOOLS"}));
}

TEST(CloudAppRouting, RefusalMessageAndCloudFileQueries) {
  EXPECT_EQ(CloudAppRouting::blockedScreenFallbackMessage("screen_act"),
            "screen_act cannot write into Google Docs in a browser \u2014 Docs is a canvas, not a normal text "
            "field. Use Composio instead: call COMPOSIO_SEARCH_TOOLS with a use_case like \"create a Google "
            "Doc with this text\" or \"append text to a Google Doc\", then run the discovered slug with "
            "COMPOSIO_MULTI_EXECUTE_TOOL.");
  EXPECT_TRUE(CloudAppRouting::isScreenFallbackTool("copy_to_clipboard"));
  EXPECT_FALSE(CloudAppRouting::isScreenFallbackTool("press_key"));
  EXPECT_TRUE(CloudAppRouting::queryTargetsCloudFile("budget gsheet"));
  // Matches only because the query is lowercased before the search.
  EXPECT_TRUE(CloudAppRouting::queryTargetsCloudFile("https://DOCS.GOOGLE.com/document/d/x"));
  EXPECT_FALSE(CloudAppRouting::queryTargetsCloudFile("budget.xlsx in Downloads"));
}

}  // namespace
}  // namespace kestro
