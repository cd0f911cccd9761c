#pragma once
// The stalled-project rule: of the projects long-term memory knows, the most recently active one
// that has gone quiet for a while (3 to 75 days for the half-hourly nudge) becomes one gentle
// nudge, unless the user suppressed it or it was shown lately. Pure; any thread.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/suggestion_chips.h"

namespace kestro::ProactiveEngine {

// The chip the session shows.
using Suggestion = ProactiveChip;

struct ProjectSignal {
  std::string entityID;
  std::string name;
  std::chrono::system_clock::time_point lastActiveAt{};
  friend bool operator==(const ProjectSignal&, const ProjectSignal&) = default;
};

// The inclusive range of idle days in which a project counts as stalled.
struct Config {
  int minIdleDays = 3;
  int maxIdleDays = 75;
};

inline constexpr std::string_view triggerKeyPrefix = "proactive:project:";

std::string triggerKey(std::string_view entityID);
// The fewest idle days wins; equal days by name (case ignored, in the user's locale), then input
// order. Suppressed and recently suggested keys are passed over.
std::optional<Suggestion> stalledProject(const std::vector<ProjectSignal>& projects,
                                         std::chrono::system_clock::time_point now, Config config,
                                         const std::set<std::string>& suppressedKeys,
                                         const std::set<std::string>& recentlySuggestedKeys);
// "You haven't touched <name> in <a day | N days>. Want to pick it back up?"
std::string message(std::string_view projectName, int idleDays);

}  // namespace kestro::ProactiveEngine
