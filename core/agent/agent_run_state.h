#pragma once
// Everything one delegated run knows about itself, from its preparation to its outcome, in one
// record that each stage of the run reads and writes: the inputs fixed before the first model
// step, the sets that grow during the run, the values of the model step in hand, the counters
// carried from step to step, and the outcome. No other run or object sees it. What a run leaves
// behind lives elsewhere: the runner's history, approved press sequence and last narration time,
// the two task stores, the integration memory and the receipts.
//
// The preparation fills the inputs and sets every counter to its first value; the first step
// (step 0) is sent from here, and its answer, with this record, goes on to the run loop.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/agent/run_routing.h"
#include "core/agent/run_step_rules.h"
#include "core/llm/chat_turn.h"
#include "core/llm/llm_reply.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/tools/tool_definition.h"

namespace kestro {

// What a screen-context provider answers: a text describing what it saw, and maybe a PNG.
struct ScreenContext {
  std::string text;
  std::optional<std::string> imagePNG;
  friend bool operator==(const ScreenContext&, const ScreenContext&) = default;
};

struct AgentRunState {
  using TimePoint = std::chrono::system_clock::time_point;

  // ---- Inputs, fixed before the first model step (the loop only reads them, except
  //      `localHistory`, which grows at every step end).
  std::string trimmedTask;
  TimePoint started{};          // when the run was admitted
  std::int64_t generation = 0;  // the runner's generation then; history is stored only while it holds
  std::vector<ChatTurn> localHistory;  // the runner's history when the first step is sent, then the run's own
  std::size_t priorHistoryCount = 0;   // turns in localHistory when the first step is sent
  RunIntentFlags flags;
  std::vector<ToolDefinition> runTools;     // the surface (without view_screen when an image rides step 0)
  std::set<std::string> withheldToolNames;  // taken off by routing: a call to one is refused by name
  std::optional<std::string> forcedToolName;  // the first step's forced tool
  int baseStepCap = 1;                        // the policy's cap, 1...20
  bool isMission = false;
  bool autoContinue = false;                  // read once, before the first step
  int continuationAllowance = 0;              // 8 for a mission, 2 with auto-continue, else 0
  int initialStepLimit = 31;                  // baseStepCap × (continuationAllowance + 1) + 30
  std::string missionContext;                 // the application a mission works in
  std::optional<std::string> effort;
  std::string cacheableContext;
  std::string volatileContext;
  std::optional<std::string> systemPromptOverride;
  double initialBudgetUSD = 0;  // 0 or less: no budget
  std::optional<ComposioToolMemory::Artifact> artifactAtStart;
  std::optional<std::string> firstStepImage;

  // ---- Sets that grow during the run (members never leave).
  std::set<std::string> declinedTools;
  std::set<std::string> succeededCallSignatures;
  std::set<std::string> openedConnectLinks;
  std::set<std::string> openedURLs;

  // ---- The model step in hand.
  std::optional<LLMReply> reply;
  std::vector<ToolDefinition> stepTools;  // as sent with the step
  std::string pendingUserMessage;         // the task, then "(continue N)"
  std::string pendingTurnContext;         // the first step's turn context, then empty
  TimePoint stepStartedAt{};
  bool isFirstStepReply = true;
  std::vector<std::string> resultLines;
  bool skipRest = false;
  bool screenChanged = false;

  // ---- Counters carried from step to step.
  int stepIndex = 0;
  int stepCap = 1;
  int continuationsUsed = 0;
  int progressSinceContinuation = 0;
  int waitExtensions = 0;
  double budgetUSD = 0;
  bool budgetGraceUsed = false;
  RunStepRules::RunTotals totals;  // tokens, cost, model and tool time so far
  int outputCapRetries = 0;
  std::optional<std::string> nextStepImage;
  bool lookNudgeGiven = false;
  int lookCount = 0;
  std::map<std::string, int> failureCounts;
  std::optional<std::string> lastFailedTool;
  std::string lastFailureMessage;
  int consecutiveFailures = 0;
  std::optional<std::string> lastCallSignature;
  std::optional<std::string> unchangedTool;
  int unchangedRepeats = 0;
  int executedCalls = 0;
  int succeededCalls = 0;
  int actionCalls = 0;
  int succeededActions = 0;
  int documentWriteAttempts = 0;
  int documentWritesSucceeded = 0;
  int documentsCreated = 0;
  std::optional<int> connectLinkStep;
  int connectAttempts = 0;
  std::optional<std::string> pendingToolkit;

  // ---- Outcome.
  std::string summary;
  std::optional<std::string> outcomeLabel;
  bool runSucceeded = false;
};

}  // namespace kestro
