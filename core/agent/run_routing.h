#pragma once
// How a delegated task is routed before its first model step, from its words and what the runner
// carried over from the previous run: the kind of ask, the context it needs fetched, the tool
// surface and the names taken off it, a forced first tool, the step cap, mission mode, the text
// the model route is chosen from, the run's debug line and its budget. Every classifier is a
// deterministic text test: no model call.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_definition.h"

namespace kestro {

class ComposioToolMemory;

// The kind of ask, computed once from the trimmed task and fixed for the run.
struct RunIntentFlags {
  bool tour = false;           // a guided tour of the screen
  bool cursorDrive = false;    // the assistant drives the pointer to show something
  bool teach = false;          // how or where to do something, rather than doing it
  bool screenTeach = false;    // a teach ask about something on screen
  bool annotate = false;       // marks drawn over the screen
  bool wholeDocument = false;  // a tour of the whole document, scrolled through
  bool typing = false;         // text typed live into a document
  bool artifact = false;       // a document file is to be made
  bool pureArtifact = false;   // only a document file, for no outside service

  bool screenCentric() const { return tour || cursorDrive || screenTeach || annotate; }
  // Tour, cursor drive, screen teach or annotate: the runs that show and tell.
  bool showAndTell() const { return screenCentric(); }

  static RunIntentFlags of(std::string_view task);
  friend bool operator==(const RunIntentFlags&, const RunIntentFlags&) = default;
};

// Which of the screen-context fetches the ask needs (the browser tab is always fetched).
struct ContextFetchPlan {
  bool spatialContext = false;  // what the pointer circled or rests on: spatial words, not a tour
  bool turnScreenshot = false;  // spatial words, a screen action, a tour, a cursor drive or a teach ask
  friend bool operator==(const ContextFetchPlan&, const ContextFetchPlan&) = default;
};
ContextFetchPlan contextFetchPlan(std::string_view task, const RunIntentFlags& flags);

// What routing remembers from one run to the next on the same runner, so that "continue" keeps
// the mission mode and the model of the ask it continues.
struct CarriedRouting {
  bool lastRunWasMission = false;
  std::string lastMissionContext;
  std::string lastRouteTask;
  friend bool operator==(const CarriedRouting&, const CarriedRouting&) = default;
};

struct RoutingInput {
  std::string_view task;  // trimmed
  RunIntentFlags flags;
  std::optional<std::string> frontmostApp;
  std::vector<ToolDefinition> candidates;  // what the tools provider answered, built-in ones first
  std::string recentContext;               // the texts of the runner's history, joined with spaces
  bool hasNarrationHandler = false;        // speak_to_user is offered only to a narrated run
  const ComposioToolMemory* memory = nullptr;
  int policyStepCap = 8;
};

struct RunRoute {
  std::vector<ToolDefinition> tools;
  std::set<std::string> removedToolNames;  // taken off by the routing filters (not by the tier)
  std::optional<std::string> forcedToolName;
  int stepCap = 1;  // 1...20
  bool isMission = false;
  std::string missionContext;  // the frontmost application of a mission, or the continued one's
  std::string routeTask;       // the text the model route is chosen from
};

namespace RunRouting {

inline constexpr int minStepCap = 1;
inline constexpr int maxStepCap = 20;
int clampedStepCap(int policyStepCap);

// The surface, forced tool, cap, mission and route task of a run; updates `carried` as the run
// begins (mission flag and context, route task).
RunRoute route(const RoutingInput& input, CarriedRouting& carried);

// The debug file's line for the run's start; the task cut after 160 characters.
std::string runStartLine(std::string_view model, const std::optional<std::string>& effort,
                         const std::optional<std::string>& forcedTool, std::size_t toolCount,
                         const RunIntentFlags& flags, std::string_view task);

// The run's dollar budget: the one-shot override when one is set (and then cleared), else the
// provider's answer (asked only then); a positive budget of a mission or of a "claude-opus" model
// is tripled, at most 10.
double runBudget(std::optional<double>& override, const std::function<double()>& provider, bool isMission,
                 std::string_view model);

}  // namespace RunRouting
}  // namespace kestro
