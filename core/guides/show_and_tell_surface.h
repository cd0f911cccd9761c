#pragma once
// The tools of a show-and-tell run: looking, pointing, drawing and waiting for the user's own
// step. A teach run gets the smaller subset (it never clicks, types or opens anything).
//
// The functions work on any tool type with a `name` string member, so that this module stays
// below the tool contract in the dependency order.

#include <string_view>
#include <vector>

namespace kestro::ShowAndTellSurface {

bool isTourTool(std::string_view name);
bool isTeachTool(std::string_view name);

// The tools whose names are in the teach subset (teachOnly) or the tour subset, in list order.
// Connected-app tools and every other built-in tool fall away.
template <class Tool>
std::vector<Tool> apply(const std::vector<Tool>& tools, bool teachOnly) {
  std::vector<Tool> kept;
  for (const auto& tool : tools) {
    if (teachOnly ? isTeachTool(tool.name) : isTourTool(tool.name)) kept.push_back(tool);
  }
  return kept;
}

// The list without `view_screen`: offered when a screenshot is already attached to the step, so
// a second look is not.
template <class Tool>
std::vector<Tool> withoutRedundantLook(const std::vector<Tool>& tools) {
  std::vector<Tool> kept;
  for (const auto& tool : tools) {
    if (std::string_view(tool.name) != "view_screen") kept.push_back(tool);
  }
  return kept;
}

}  // namespace kestro::ShowAndTellSurface
