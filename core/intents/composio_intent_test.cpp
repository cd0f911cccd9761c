#include "core/intents/composio_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ComposioIntent, RequiresExternalAppOnlyForNamedOutsideServices) {
  const std::pair<const char*, bool> cases[] = {
      {"post this to slack", true},
      {"post this to slack!", false},          // "!" is not an accepted character after a marker
      {"what's on my screen in slack", false},  // on-device marker
      {"check my gcal, please", true},
      {"is notion's api down?", true},          // an apostrophe ends the marker
      {"zooming in on the photo", false},       // never inside a longer word
      {"write a report in google docs", false},  // Google Docs is only the destination
      {"write a report and send it on slack", true},
      {"open gmail", false},                    // bare navigation
      {"open github and explain how it works", false},  // navigate and explain
      {"how do i share a channel in slack", false},     // teach ask
      {"pause spotify", false},                 // local media
      {"type it in my google doc like a human", false},  // live typing
      {"update the board on monday.com", true},
      {"what is the capital of france", false},
      {"", false},
      {" \t ", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(ComposioIntent::requiresExternalApp(ask), expected);
  }
}

TEST(ComposioIntent, MatchedServiceTokensUseToolkitNames) {
  EXPECT_EQ(ComposioIntent::matchedServiceTokens("check my gcal and google meet"),
            (std::set<std::string>{"googlecalendar", "googlemeet"}));
  EXPECT_EQ(ComposioIntent::matchedServiceTokens("send the notes from notion to slack."),
            (std::set<std::string>{"notion", "slack"}));
  EXPECT_EQ(ComposioIntent::matchedServiceTokens("summarise the board on monday.com"),
            (std::set<std::string>{"monday"}));
  EXPECT_TRUE(ComposioIntent::matchedServiceTokens("open gmail").empty());
  EXPECT_TRUE(ComposioIntent::matchedServiceTokens("read my screen in slack").empty());
  EXPECT_TRUE(ComposioIntent::matchedServiceTokens("").empty());
}

TEST(ComposioIntent, NamesNonDestinationService) {
  EXPECT_FALSE(ComposioIntent::namesNonDestinationService("put it in google docs"));
  EXPECT_TRUE(ComposioIntent::namesNonDestinationService("summarise my slack threads into a doc"));
  EXPECT_FALSE(ComposioIntent::namesNonDestinationService("  "));
}

TEST(ComposioIntent, BareNavigationAndNavigateAndExplain) {
  struct Case {
    const char* ask;
    bool bare;
    bool explain;
  };
  const Case cases[] = {
      {"open gmail", true, false},
      {"could you pull up the github website please", true, false},
      {"hey, open Slack in a new tab please", true, false},
      {"open up gmail", true, false},  // "open up" is taken before "open"
      {"take me to monday.com", true, false},
      {"open Slack and post hello", false, false},
      {"open github and explain how it works", false, true},
      {"go to notion and give me a tour", false, true},
      {"explain how notion works", false, false},  // no navigation verb
      {"gmail", false, false},
      {"open the", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask);
    EXPECT_EQ(ComposioIntent::isBareNavigationAsk(c.ask), c.bare);
    EXPECT_EQ(ComposioIntent::isNavigateAndExplainAsk(c.ask), c.explain);
  }
}

TEST(ComposioIntent, SearchToolIsForcedOnlyForOutsideApps) {
  const std::vector<std::string> tools{"open_url", "mcp__composio__COMPOSIO_SEARCH_TOOLS",
                                       "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL"};
  EXPECT_EQ(ComposioIntent::searchToolName(tools), "mcp__composio__COMPOSIO_SEARCH_TOOLS");
  EXPECT_EQ(ComposioIntent::searchToolName({"open_url"}), std::nullopt);
  EXPECT_EQ(ComposioIntent::forcedSearchToolName("post this to slack", tools),
            "mcp__composio__COMPOSIO_SEARCH_TOOLS");
  EXPECT_EQ(ComposioIntent::forcedSearchToolName("tell me a joke", tools), std::nullopt);
}

}  // namespace
}  // namespace kestro
