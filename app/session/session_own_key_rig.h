#pragma once
// A session over the real model service of an LLM rig (the user's own key against the fake
// Messages API): the stores and state a session keeps beside the rig, and the services that join
// them. Tests add what they check (receipts, desktop look-ups, tools) to `services()`' answer.

#include <string>
#include <vector>

#include "app/llm/llm_test_support.h"
#include "app/session/session_model.h"
#include "app/settings/spend_ledger_store.h"
#include "app/logs/run_profiler.h"
#include "app/logs/transcript_log.h"
#include "app/tools/action_history.h"
#include "core/intents/turn_routing_context.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/tools/runtime_tool_registry.h"

namespace kestro::testing {

struct OwnKeySessionParts {
  explicit OwnKeySessionParts(LLMRig& rig) : llm(rig) {}

  SessionServices services() {
    SessionServices s{llm.settings, llm.scheduler, llm.clock, [this](LLMRequest request, LLMCallOptions options) {
                        return llm.service.sendUserMessage(std::move(request), std::move(options));
                      }};
    s.spend = &spend;
    s.transcriptLog = &transcript;
    s.askProfiler = &profiler;
    s.actions = &actions;
    s.turnRouting = &routing;
    s.toolRegistry = &registry;
    s.composio = &composio;
    s.skills = [] { return std::vector<Skill>{}; };
    s.timeZone = "UTC";
    return s;
  }

  LLMRig& llm;
  SpendLedgerStore spend{llm.home.path() / "spend-ledger.json", llm.clock};
  TranscriptLog transcript{llm.home.path() / "transcript.jsonl", llm.clock};
  std::vector<std::string> askLines;
  RunProfiler profiler{"ask", llm.clock, [this](std::string line) { askLines.push_back(std::move(line)); }};
  ActionHistory actions;
  TurnRoutingContext routing;
  RuntimeToolRegistry registry;
  ComposioToolMemory composio{[this] { return llm.clock.now(); }, "UTC"};
};

}  // namespace kestro::testing
