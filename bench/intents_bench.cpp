// The whole deterministic reading of one ask before the model sees it: every classifier a turn
// runs over the user's words (tool-surface tier, connected-app routing, model routing, guidance
// blocks, delegation tests, task title), the per-turn context line and skill selection. The
// phrase tables are built on the first iteration and shared after that.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/guides/spatial_deixis.h"
#include "core/guides/teach_intent.h"
#include "core/guides/tour_scope.h"
#include "core/intents/background_intent.h"
#include "core/intents/bare_open_intent.h"
#include "core/intents/composio_intent.h"
#include "core/intents/delegation_cancel_intent.h"
#include "core/intents/delegation_fast_path.h"
#include "core/intents/delegation_intent.h"
#include "core/intents/document_artifact_intent.h"
#include "core/intents/local_media_intent.h"
#include "core/intents/mission_detector.h"
#include "core/intents/natural_typing_intent.h"
#include "core/intents/session_prompt.h"
#include "core/intents/task_model_router.h"
#include "core/intents/task_title.h"
#include "core/intents/turn_routing_context.h"
#include "core/mcp/cloud_app_routing.h"
#include "core/mcp/composio_surface_gate.h"
#include "core/skills/skill_router.h"

namespace {

using namespace kestro;

// The type is local to this bench, so filterTools and prune can take a vector of it only as
// templates, and the name is all they can read from a tool.
struct Tool {
  std::string name;
};

// The benchmark argument is an index into this list and operator[] does not check it, so the list
// must stay in step with DenseRange(0, 4) below. BM_TierClassifiers also uses entry 0, so
// reordering the entries changes what it measures.
const std::vector<std::string>& asks() {
  static const std::vector<std::string> list{
      "Hey Kestro, could you make me a pitch deck about our Q3 numbers and put it in Google Slides?",
      "thanks, that was great",
      "how do I add a filter to this layer in the sidebar",
      "pause spotify",
      "summarise my unread gmail and post the highlights to slack please",
  };
  return list;
}

// Builds 55 tools once: 12 plain names, 40 numbered ones from mcp__server__tool_0 to
// mcp__server__tool_39, and 3 composio names. Later calls return the same vector by reference.
const std::vector<Tool>& offeredTools() {
  static const std::vector<Tool> tools = [] {
    std::vector<Tool> out;
    for (const char* name : {"open_app", "open_url", "web_search", "screen_snapshot", "screen_act",
                             "screen_click_at", "copy_to_clipboard", "press_key", "create_document",
                             "deliver_document", "write_in_doc", "run_app_action"}) {
      out.push_back({name});
    }
    for (int i = 0; i < 40; ++i) out.push_back({"mcp__server__tool_" + std::to_string(i)});
    out.push_back({"mcp__composio__COMPOSIO_SEARCH_TOOLS"});
    out.push_back({"mcp__composio__COMPOSIO_GET_TOOL_SCHEMAS"});
    out.push_back({"mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL"});
    return out;
  }();
  return tools;
}

// Thirty skills with a 2000-character last field each. All of them share the keyword "pitch deck",
// which occurs in ask 0, while keyword0 to keyword29 occur in none of the asks.
const std::vector<Skill>& skills() {
  static const std::vector<Skill> list = [] {
    std::vector<Skill> out;
    for (int i = 0; i < 30; ++i) {
      out.push_back(Skill{"skill-" + std::to_string(i), "Skill " + std::to_string(i),
                          {"keyword" + std::to_string(i), "pitch deck", "budget", "workout plan"},
                          {}, {}, std::string(2000, 'x')});
    }
    return out;
  }();
  return list;
}

// What one turn reads from one ask; the results are summed so none of the work is optimised away.
int readAsk(const std::string& ask, const std::string& recentContext) {
  int hits = 0;
  const auto bit = [&hits](bool b) { hits += b ? 1 : 0; };
  // Rebuilt on every call, so copying the 55 names counts towards the measured time.
  std::vector<std::string> toolNames;
  for (const auto& tool : offeredTools()) toolNames.push_back(tool.name);

  // Set before the classifiers run, so that a call below that consults the shared context finds
  // this ask rather than the one left by an earlier call.
  TurnRoutingContext::shared().set(ask, std::string("Google Chrome"));
  // Tool-surface tier and connected-app surface.
  bit(ComposioSurfaceGate::isToollessConversation(ask, recentContext));
  bit(LocalMediaIntent::isLocalMediaAsk(ask));
  bit(ComposioIntent::isBareNavigationAsk(ask));
  bit(ComposioIntent::requiresExternalApp(ask));
  bit(ComposioIntent::forcedSearchToolName(ask, toolNames).has_value());
  hits += static_cast<int>(ComposioIntent::matchedServiceTokens(ask).size());
  // This call and prune below each get the full tool list; neither works on the other's result.
  hits += static_cast<int>(CloudAppRouting::filterTools(offeredTools(), ask, std::string("Google Chrome")).size());
  hits += static_cast<int>(ComposioSurfaceGate::prune(offeredTools(), ask, recentContext).size());
  // Model routing.
  bit(TaskModelRouter::needsCapableToolModel(ask));
  bit(TaskModelRouter::isDeliverableBuildTask(ask));
  bit(TaskModelRouter::isMissionOrReasoningTask(ask));
  bit(TaskModelRouter::isLiveNarrationTask(ask));
  bit(TaskModelRouter::isScreenActionTask(ask));
  bit(MissionDetector::isMission(ask));
  // Guidance blocks and screen guides.
  bit(DocumentArtifactIntent::isPureArtifactAsk(ask));
  // Only the lowest bit of the length is added: 2001 characters add 1, 2000 add 0. The sum still
  // depends on the text, but a long text cannot swell it.
  hits += static_cast<int>(DocumentArtifactIntent::guidance(ask).size() & 1);
  bit(NaturalTypingIntent::isNaturalTypingAsk(ask));
  bit(NaturalTypingIntent::requestedMinutes(ask).has_value());
  hits += static_cast<int>(LocalMediaIntent::guidance(ask).size() & 1);
  bit(TeachIntent::isTeachAsk(ask));
  bit(TeachIntent::isScreenTeachAsk(ask));
  bit(TourScope::isWholeDocumentTour(ask));
  bit(SpatialDeixis::isSpatialAsk(ask));
  // Delegation.
  bit(DelegationIntent::isScreenTourTask(ask));
  bit(DelegationIntent::isCursorDriveTask(ask));
  bit(DelegationIntent::isScreenAnnotateTask(ask));
  bit(DelegationIntent::wantsSpokenAnswer(ask));
  bit(DelegationCancelIntent::isCancelAsk(ask));
  bit(DelegationFastPath::isShowArtifactRequest(ask));
  bit(BackgroundIntent::shouldAutoBackground(ask));
  bit(BareOpenIntent::target(ask).has_value());
  hits += static_cast<int>(TaskTitle::derive(ask).size() & 1);
  // Context line and skills.
  hits += static_cast<int>(SessionPrompt::turnContext({2025, 3, 7, 9, 5, "EST"}, std::string("Google Chrome"),
                                                      std::string("Q3 plan - Google Docs"), std::string("Berlin"),
                                                      std::string("https://docs.google.com/document/d/1AbCdEfGhIj/edit"))
                               .size() &
                           1);
  hits += static_cast<int>(SkillRouter::injection(ask, std::string("Google Chrome"), skills(), 1).size() & 1);
  // The total is no score; it exists to be handed to DoNotOptimize by the caller.
  return hits;
}

// Holding the ask by reference is sound because the list behind it is a function static that lives
// until the program ends.
void BM_ReadOneAsk(benchmark::State& state) {
  const std::string& ask = asks()[static_cast<std::size_t>(state.range(0))];
  // The tool and skill lists are built inside this timed loop, on the first readAsk of the
  // process; the asks already exist by then.
  for (auto _ : state) benchmark::DoNotOptimize(readAsk(ask, "earlier: what's on my calendar"));
  // An ask shorter than 40 characters, such as "pause spotify", becomes the label whole.
  state.SetLabel(ask.substr(0, 40));
}
// Both ends of the range are included, which gives five runs, one per ask.
BENCHMARK(BM_ReadOneAsk)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The tool-surface tier alone, as the tool layer runs it on every step.
void BM_TierClassifiers(benchmark::State& state) {
  const std::string& ask = asks()[0];
  for (auto _ : state) {
    // Each result is kept on its own, so all three calls run in every iteration; joining them with
    // || would stop at the first true one.
    benchmark::DoNotOptimize(ComposioSurfaceGate::isToollessConversation(ask, ""));
    benchmark::DoNotOptimize(LocalMediaIntent::isLocalMediaAsk(ask));
    benchmark::DoNotOptimize(ComposioIntent::isBareNavigationAsk(ask));
  }
}
// Reported in the same unit as BM_ReadOneAsk, so its time can be set directly against the full
// reading of ask 0.
BENCHMARK(BM_TierClassifiers)->Unit(benchmark::kMicrosecond);

}  // namespace
