#include "core/guides/show_and_tell_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace {

struct FakeTool {
  std::string name;
  bool operator==(const FakeTool&) const = default;
};

std::vector<std::string> names(const std::vector<FakeTool>& tools) {
  std::vector<std::string> out;
  for (const auto& tool : tools) out.push_back(tool.name);
  return out;
}

TEST(ShowAndTellSurface, KeepsTheSubsetInListOrder) {
  const std::vector<FakeTool> offered{{"mcp__composio__COMPOSIO_SEARCH_TOOLS"}, {"point_at_rect"},
                                      {"send_imessage"}, {"screen_act"}, {"view_screen"},
                                      {"open_url"}, {"wait_for_user_step"}};
  EXPECT_EQ(names(ShowAndTellSurface::apply(offered, /*teachOnly=*/false)),
            (std::vector<std::string>{"point_at_rect", "screen_act", "view_screen", "open_url",
                                      "wait_for_user_step"}));
  EXPECT_EQ(names(ShowAndTellSurface::apply(offered, /*teachOnly=*/true)),
            (std::vector<std::string>{"point_at_rect", "view_screen", "wait_for_user_step"}));
}

TEST(ShowAndTellSurface, DropsOnlyTheSecondLook) {
  const std::vector<FakeTool> withLook{{"screen_snapshot"}, {"view_screen"}, {"draw_sketch"}};
  EXPECT_EQ(names(ShowAndTellSurface::withoutRedundantLook(withLook)),
            (std::vector<std::string>{"screen_snapshot", "draw_sketch"}));
  const std::vector<FakeTool> withoutLook{{"screen_snapshot"}, {"draw_sketch"}};
  EXPECT_EQ(ShowAndTellSurface::withoutRedundantLook(withoutLook), withoutLook);
}

}  // namespace
}  // namespace kestro
