#pragma once
// Internal to the thread manager: what one run's cancellation reaches, and the state of a
// background agent run while it loops.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/base/cancellation_token.h"
#include "app/base/clock.h"
#include "app/llm/llm_call_control.h"
#include "app/threads/agent_thread_manager.h"
#include "core/mcp/composio_tool_memory.h"

namespace kestro {

struct AgentThreadManager::RunControl {
  CancellationToken token;
  std::shared_ptr<LLMCallControl> call;  // the model call in flight
  std::function<void()> wake;            // ends the sleep or pause wait in progress
};

struct AgentThreadManager::LoopRun {
  std::string id;
  std::string prompt;
  BackgroundSettings settings;
  std::shared_ptr<RunControl> control;
  bool assist = false;
  std::optional<std::string> effort;
  MonoTime start;
  std::vector<ToolDefinition> tools;
  std::unordered_set<std::string> integrationServerIDs;
  int stepCap = 1;
  std::string turnContext;
  std::string systemPrompt;
  std::string integrationContext;
  std::optional<ComposioToolMemory::Artifact> artifactBefore;
  BackgroundRun::Budget budget{0};
  int step = 1;
  std::string message;
  std::vector<ChatTurn> history;
  BackgroundRun::Totals totals;
  bool outputLimitHit = false;
  int successfulCalls = 0;
  BackgroundRun::ProgressWatch progress;
  std::optional<std::string> artifact;

  bool cancelled() const { return control->token.isCancelled(); }
};

}  // namespace kestro
