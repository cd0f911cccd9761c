/*
 * Covers the tier decision with scripted predicates and with the standard ones, then the narrowing
 * of a tool list by tier and by browsing words. Scripted predicates isolate the precedence rules
 * from the real classifiers, whose answers are sampled in a test of their own. Tools differ only
 * in name, because the narrowing looks at nothing else.
 */
#include "core/tools/tool_surface_tier_router.h"

#include "core/tools/tool_surface_pruner.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// The origin is builtin even for names that begin with "mcp__"; pruning goes by the name prefix,
// not the origin.
ToolDefinition named(std::string name) {
  return {std::move(name), "", {}, ToolRiskClass::low, ToolOrigin::builtin(), std::nullopt};
}

// Reduces a list to its names in order, so the checks below cover order as well as content.
std::vector<std::string> names(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

TEST(ToolSurfaceTierRouter, TierPrecedence) {
  struct Case {
    bool toolless, media, navigation;
    ToolSurfaceTier expected;
  };
  // The rows list toolless, media, navigation: the first has all three true and must give
  // toolless, while either of the other two alone is enough for localTiny.
  const Case cases[] = {
      {true, true, true, ToolSurfaceTier::toolless},   {false, true, true, ToolSurfaceTier::localTiny},
      {false, false, true, ToolSurfaceTier::localTiny}, {false, true, false, ToolSurfaceTier::localTiny},
      {false, false, false, ToolSurfaceTier::full},
  };
  for (const auto& c : cases) {
    std::string seenContext;
    ToolSurfaceIntents intents{
        [&](std::string_view, std::string_view context) {
          // Copied into a string that outlives the call. The toolless predicate is asked first in
          // every row, so the context must arrive whatever the expected tier.
          seenContext = context;
          return c.toolless;
        },
        [&](std::string_view) { return c.media; }, [&](std::string_view) { return c.navigation; }};
    EXPECT_EQ(ToolSurfaceTierRouter::tier(intents, "play jazz", "earlier turn"), c.expected);
    EXPECT_EQ(seenContext, "earlier turn");
  }
  // With no predicates set, each one counts as false and the turn falls through to full.
  EXPECT_EQ(ToolSurfaceTierRouter::tier(ToolSurfaceIntents{}, "x", "y"), ToolSurfaceTier::full);
}

TEST(ToolSurfaceTierRouter, StandardClassifiersPickTheTier) {
  const std::pair<const char*, ToolSurfaceTier> cases[] = {
      {"sounds good", ToolSurfaceTier::toolless},
      {"pause spotify", ToolSurfaceTier::localTiny},
      {"summarise my unread gmail and post the highlights to slack", ToolSurfaceTier::full},
  };
  for (const auto& [ask, expected] : cases) EXPECT_EQ(ToolSurfaceTierRouter::tier(ask, ""), expected) << ask;
}

TEST(ToolSurfaceTierRouter, ApplyNarrowsByTier) {
  const std::vector<ToolDefinition> tools{named("web_search"), named("open_url"), named("press_key"),
                                          named("mcp__playwright__click")};
  EXPECT_TRUE(ToolSurfaceTierRouter::apply(tools, ToolSurfaceTier::toolless, "", "").empty());
  // Tiny-set names that are absent from the input are not added, so one match gives one tool.
  EXPECT_EQ(names(ToolSurfaceTierRouter::apply({named("open_url"), named("web_search")}, ToolSurfaceTier::localTiny,
                                                "", "")),
            (std::vector<std::string>{"open_url"}));
  EXPECT_EQ(names(ToolSurfaceTierRouter::apply(tools, ToolSurfaceTier::localTiny, "", "")),
            (std::vector<std::string>{"open_url", "press_key"}));
  // Empty text and context hold no browsing word, so the full tier still loses the playwright
  // tool.
  EXPECT_EQ(names(ToolSurfaceTierRouter::apply(tools, ToolSurfaceTier::full, "", "")),
            (std::vector<std::string>{"web_search", "open_url", "press_key"}));
}

TEST(ToolSurfacePruner, BrowsingWordsKeepBrowserTools) {
  // The last name has an "x" where the prefix needs "__", so it survives pruning: two tools remain
  // when browser tools are dropped, three when they are kept.
  const std::vector<ToolDefinition> tools{named("mcp__playwright__navigate"), named("open_app"),
                                          named("mcp__playwrightx__other")};
  struct Case {
    const char* user;
    const char* context;
    bool keeps;
  };
  // "SIGN IN" matches only after lower-casing, and "on this site" matches through " site", which
  // needs the space before it.
  const Case cases[] = {
      {"Please SIGN IN to my bank", "", true},
      {"I want to go to bed", "", true},          // "go to " is a plain substring
      {"how did the team perform", "", false},    // " form" needs its leading space
      {"", "", false},
      {"what's new", "open the Website", true},  // the recent context counts too
      {"fill in the", "", true},
      {"on this site", "", true},
  };
  for (const auto& c : cases) {
    auto kept = ToolSurfacePruner::prune(tools, c.user, c.context);
    EXPECT_EQ(kept.size(), c.keeps ? 3u : 2u) << c.user << " | " << c.context;
  }
}

}  // namespace
}  // namespace kestro
