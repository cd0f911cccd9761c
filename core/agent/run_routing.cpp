/*
 * Turns the words of an ask into the settings of a run. The intent flags come first, because both
 * the fetch plan and route take them as input. route then cuts the candidate tools in stages,
 * picks a forced tool from what is left, and settles mission mode and route task against the state
 * carried from the previous run, which it updates for the next one. The budget is computed
 * separately and uses up its override.
 */
#include "core/agent/run_routing.h"

#include <algorithm>
#include <utility>

#include "core/agent/agent_text_rules.h"
#include "core/agent/agent_tool_sets.h"
#include "core/guides/show_and_tell_surface.h"
#include "core/guides/spatial_deixis.h"
#include "core/guides/teach_intent.h"
#include "core/guides/tour_scope.h"
#include "core/intents/composio_intent.h"
#include "core/intents/delegated_task_text.h"
#include "core/intents/delegation_intent.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/local_media_intent.h"
#include "core/intents/mission_detector.h"
#include "core/intents/natural_typing_intent.h"
#include "core/intents/task_model_router.h"
#include "core/mcp/cloud_app_routing.h"
#include "core/mcp/composio_surface_gate.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"
#include "core/tools/tool_surface_tier_router.h"

namespace kestro {

namespace {

std::vector<std::string> namesOf(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> names;
  names.reserve(tools.size());
  for (const ToolDefinition& tool : tools) names.push_back(tool.name);
  return names;
}

// Replaces `tools` by `kept` and records every name that was dropped.
void narrow(std::vector<ToolDefinition>& tools, std::vector<ToolDefinition> kept, std::set<std::string>& removed) {
  // Tools are compared by name, and the order of `kept` becomes the new order. The set of removed
  // names only grows, so one set can collect the drops of several filters in a row.
  std::set<std::string> survivors;
  for (const ToolDefinition& tool : kept) survivors.insert(tool.name);
  for (const ToolDefinition& tool : tools) {
    if (survivors.count(tool.name) == 0) removed.insert(tool.name);
  }
  tools = std::move(kept);
}

bool hasTool(const std::vector<ToolDefinition>& tools, std::string_view name) {
  return std::any_of(tools.begin(), tools.end(), [&](const ToolDefinition& tool) { return tool.name == name; });
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

RunIntentFlags RunIntentFlags::of(std::string_view task) {
  RunIntentFlags f;
  f.tour = DelegationIntent::isScreenTourTask(task);
  f.cursorDrive = DelegationIntent::isCursorDriveTask(task);
  f.teach = TeachIntent::isTeachAsk(task);
  f.screenTeach = TeachIntent::isScreenTeachAsk(task);
  f.annotate = DelegationIntent::isScreenAnnotateTask(task);
  // Asked only of a tour, so wholeDocument is never set without tour.
  f.wholeDocument = f.tour && TourScope::isWholeDocumentTour(task);
  if (NaturalTypingIntent::isNaturalTypingAsk(task)) {
    // The user's own words, when the relaying model quoted them, settle an ask that reads both as
    // live typing and as a document file.
    const auto exact = DelegatedTaskText::exactWords(task);
    // Typing stands if nothing was quoted, if the quoted words are themselves a typing ask, or if
    // they do not ask for a document. For a task to type a poem like a human that quotes "make me
    // a pdf of a poem", all three fail, so typing is false and the artifact test below decides.
    f.typing = !exact || NaturalTypingIntent::isNaturalTypingAsk(*exact) || !DocumentArtifactIntent::isArtifactAsk(*exact);
  }
  // Typing rules out artifact, so the two filters in route that depend on these flags never both
  // run for flags built here.
  f.artifact = !f.typing && DocumentArtifactIntent::isArtifactAsk(task);
  f.pureArtifact = f.artifact && DocumentArtifactIntent::isPureArtifactAsk(task);
  return f;
}

ContextFetchPlan contextFetchPlan(std::string_view task, const RunIntentFlags& flags) {
  // Spatial words in a tour still lead to a screenshot, but not to the pointer context.
  const bool spatial = SpatialDeixis::isSpatialAsk(task);
  return {!flags.tour && spatial,
          spatial || TaskModelRouter::isScreenActionTask(task) || flags.tour || flags.cursorDrive || flags.teach};
}

namespace RunRouting {

int clampedStepCap(int policyStepCap) { return std::clamp(policyStepCap, minStepCap, maxStepCap); }

RunRoute route(const RoutingInput& input, CarriedRouting& carried) {
  const RunIntentFlags& f = input.flags;
  RunRoute route;

  // Online documents go through the integration's router, not the screen.
  std::vector<ToolDefinition> tools = input.candidates;
  narrow(tools, CloudAppRouting::filterTools(tools, input.task, input.frontmostApp), route.removedToolNames);

  // A show-and-tell ask that also needs an outside app takes this branch, because the
  // show-and-tell surface could remove the tools that app needs.
  if (!f.screenCentric() || ComposioIntent::requiresExternalApp(input.task)) {
    ToolSurfaceTier tier = ToolSurfaceTier::full;
    // Conversation is tested first, so it gets no tools even if a later test would have matched
    // too.
    if (ComposioSurfaceGate::isToollessConversation(input.task, input.recentContext)) {
      tier = ToolSurfaceTier::toolless;
    } else if (LocalMediaIntent::isLocalMediaAsk(input.task) || ComposioIntent::isBareNavigationAsk(input.task)) {
      tier = ToolSurfaceTier::localTiny;
    }
    // What the tier leaves out is not withheld: the model may still ask for it by name.
    tools = ToolSurfaceTierRouter::apply(tools, tier, input.task, input.recentContext);
  } else {
    // A tour or cursor drive switches this off even when the ask also teaches or annotates.
    const bool teachOnly = (f.screenTeach || f.annotate) && !f.tour && !f.cursorDrive;
    narrow(tools, ShowAndTellSurface::apply(tools, teachOnly), route.removedToolNames);
  }
  // These filters see only what the earlier cuts left, so a name already left out by the tier is
  // not recorded as removed here.
  if (f.typing) narrow(tools, AgentToolSets::typingAskTools(tools), route.removedToolNames);
  if (f.artifact) narrow(tools, AgentToolSets::artifactAskTools(tools, f.pureArtifact), route.removedToolNames);
  // Added after all the filters so that none of them can drop it. An empty list stays empty, which
  // keeps a plain conversation free of tools.
  if (input.hasNarrationHandler && !tools.empty()) tools.push_back(ToolCatalog::speakToUser());

  // The choice is made from the names that survived the filters, not from the candidates.
  route.forcedToolName = ComposioIntent::forcedSearchToolName(input.task, namesOf(tools));
  // When the memory already knows tools for this task, a forced search would only spend a step on
  // finding them again.
  if (route.forcedToolName && input.memory != nullptr && !input.memory->knownSlugs(input.task).empty()) {
    route.forcedToolName.reset();
  }
  const std::string& writeInDoc = ToolCatalog::writeInDoc().name;
  // Runs last, so for a typing ask it replaces a forced search. The check keeps it from forcing a
  // tool that a filter has taken away.
  if (f.typing && hasTool(tools, writeInDoc)) route.forcedToolName = writeInDoc;

  route.stepCap = clampedStepCap(input.policyStepCap);

  const bool continuation = AgentTextRules::isContinuationPhrase(input.task);
  // A continued mission keeps the application it started in, even if another one is in front now,
  // and the stored context stays untouched. In the other branch a run that is no mission stores an
  // empty context, so an old one cannot leak into a later run.
  if (continuation && carried.lastRunWasMission) {
    route.isMission = true;
    route.missionContext = carried.lastMissionContext;
  } else {
    route.isMission = MissionDetector::isMission(input.task);
    route.missionContext = route.isMission ? input.frontmostApp.value_or("") : std::string();
    carried.lastMissionContext = route.missionContext;
  }
  carried.lastRunWasMission = route.isMission;

  // With nothing stored yet, a continuation phrase is treated like any other ask and becomes the
  // route task itself. The text is copied into a string because input.task is only a view.
  if (continuation && !carried.lastRouteTask.empty()) {
    route.routeTask = carried.lastRouteTask;
  } else {
    carried.lastRouteTask = std::string(input.task);
    route.routeTask = carried.lastRouteTask;
  }
  route.tools = std::move(tools);
  return route;
}

std::string runStartLine(std::string_view model, const std::optional<std::string>& effort,
                         const std::optional<std::string>& forcedTool, std::size_t toolCount,
                         const RunIntentFlags& flags, std::string_view task) {
  std::string line = "[Kestro][agent] run start: model=";
  line.append(model);
  line += " effort=" + effort.value_or("default");
  line += " forced=" + forcedTool.value_or("none");
  line += " tools=" + std::to_string(toolCount);
  line += std::string(" typing=") + flag(flags.typing);
  line += std::string(" artifact=") + flag(flags.artifact) + (flags.pureArtifact ? "(pure)" : "");
  line += std::string(" tour=") + flag(flags.tour);
  line += std::string(" wholeDoc=") + flag(flags.wholeDocument);
  line += " task=" + text::prefix(task, 160);
  return line;
}

double runBudget(std::optional<double>& override, const std::function<double()>& provider, bool isMission,
                 std::string_view model) {
  double budget = 0;
  if (override) {
    // The exchange reads the override and clears it in the caller's variable in one step, so the
    // next run falls back to the provider.
    budget = *std::exchange(override, std::nullopt);
  } else if (provider) {
    budget = provider();
  }
  // Tripling comes before the cap: 1 becomes 3, while 4 becomes 12 and is cut to 10. Zero and
  // negative budgets pass through unchanged.
  if (budget > 0 && (isMission || text::startsWith(model, "claude-opus"))) budget = std::min(budget * 3, 10.0);
  return budget;
}

}  // namespace RunRouting
}  // namespace kestro
