#include "core/mcp/composio_surface_gate.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

struct FakeTool {
  std::string name;
  bool operator==(const FakeTool&) const = default;
};

struct Case {
  const char* userText;
  const char* recentContext;
  bool toolless;
};

TEST(ComposioSurfaceGate, ToollessOnlyForPlainConversation) {
  const Case cases[] = {
      {"hello there, how are you doing", "", true},
      {"tell me a joke about penguins", "", true},
      {"", "", false},                                   // blank is not conversation
      {" \t", "  ", false},
      // service markers (a leading space is enough)
      {"any thoughts on slack", "", false},
      {"i love slackware", "", false},
      // on-device markers
      {"whats on my screen", "", false},
      // deictic screen markers
      {"thanks, that was great", "", false},             // " that"
      {"is it good", "", false},                         // " it "
      // action markers
      {"please remind me", "", false},
      {"can you summarize war and peace", "", false},
      // data markers
      {"how are our numbers", "", false},                // " our "
      {"who wrote the fellowship playlist", "", false},
      // live-information markers
      {"will it rain tomorrow", "", false},
      {"what will the weather be tomorrow", "", false},
      {"who won the game", "", false},
      // the context can make a turn need tools
      {"sounds good", "you have a calendar event at 3", false},
      {"sounds good", "glad you liked the joke", true},
      // the user's words alone decide teaching and the capable model
      {"where is the best pizza in rome", "", false},    // a teach ask ("where is")
      {"walk me through quantum physics", "", false},    // a screen action phrase
      {"explain quantum physics step by step", "", true},  // reasoning needs no tool
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.userText) + " | " + c.recentContext);
    EXPECT_EQ(ComposioSurfaceGate::isToollessConversation(c.userText, c.recentContext), c.toolless);
  }
}

TEST(ComposioSurfaceGate, PruneDropsRouterToolsOnlyOnToollessTurns) {
  const std::vector<FakeTool> tools{{"open_url"}, {"mcp__c__COMPOSIO_SEARCH_TOOLS"}, {"mcp__c__composio_manage"}};
  EXPECT_EQ(ComposioSurfaceGate::prune(tools, "hello, how are you doing", ""),
            (std::vector<FakeTool>{{"open_url"}}));
  EXPECT_EQ(ComposioSurfaceGate::prune(tools, "post this to slack", ""), tools);
  EXPECT_TRUE(ComposioSurfaceGate::isComposioRouterTool("composio_x"));
  EXPECT_FALSE(ComposioSurfaceGate::isComposioRouterTool("compose_email"));
}

}  // namespace
}  // namespace kestro
