// The delegated run loop's own work for one step, with a model and tools that answer at once:
// from the model's reply with tool calls to the next step's request (intake and accounting,
// admission, the gate, the receipt to a sink that drops it, the result's bookkeeping, the
// integration memory's observe, the join and 12,000-character clip of the step's results, and
// the next StepInput). One connected-app call returning 100 kB, and a batch of 8 such calls; and
// observe alone on the same result, for its share.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/voice_agent_runner.h"
#include "app/base/scheduler.h"
#include "bench/agent_bench_support.h"
#include "core/agent/unfinished_run_store.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/mcp/pending_connection_task_store.h"
#include "core/tools/runtime_tool_registry.h"
#include "core/tools/tool_catalog.h"

namespace {

using namespace kestro;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kExecute = "mcp__composio__COMPOSIO_MULTI_EXECUTE_TOOL";

using bench::ensureApplication;
using bench::MemoryStorage;

// 100 kB of a connected app's answer: message records with a link each, the way a mail search
// comes back through the integration service.
std::string connectedAppResult() {
  std::string text = R"({"successful": true, "data": {"results": [)";
  for (int i = 0; text.size() < 100'000; ++i) {
    text += R"({"tool_slug": "GMAIL_FETCH_EMAILS", "id": "msg_)" + std::to_string(i) +
            R"(", "snippet": "Hi — following up on the quarterly numbers and the offsite agenda we discussed on )"
            R"(Tuesday; the draft is attached and the venue needs an answer by Friday.", "url": )"
            R"("https://mail.google.com/mail/u/0/#inbox/)" +
            std::to_string(1000 + i) + R"("},)";
  }
  text.resize(100'000 - 3);
  return text + "]}}";
}

ToolDefinition executeTool() {
  ToolDefinition definition;
  definition.name = std::string(kExecute);
  definition.origin = ToolOrigin::mcp("composio", "COMPOSIO_MULTI_EXECUTE_TOOL");
  definition.riskClass = ToolRiskClass::low;
  return definition;
}

void BM_LoopStep(benchmark::State& state) {
  ensureApplication();
  const int callsPerStep = static_cast<int>(state.range(0));
  RuntimeToolRegistry::shared().registerTools({executeTool()});
  ManualScheduler scheduler;
  MemoryStorage storage;
  PendingConnectionTaskStore pending(storage, [] { return std::chrono::system_clock::now(); });
  UnfinishedRunStore unfinished(storage, [] { return std::chrono::system_clock::now(); });
  ComposioToolMemory memory([] { return std::chrono::system_clock::now(); }, "UTC");
  const std::string result = connectedAppResult();

  SteadyClock::time_point replied;
  SteadyClock::time_point nextStep;
  std::size_t historyCharacters = 0;
  int stepNumber = 0;
  auto llmStep = [&](VoiceAgentRunner::StepInput input,
                     std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<LLMReply>> {
    if (stepNumber++ % 2 == 1) {
      nextStep = SteadyClock::now();
      historyCharacters = input.history.back().text.size();
      co_return LLMReply{"I found the thread.", LLMUsage{1200, 800, 0, 60}, {}, false};
    }
    std::vector<ToolCall> calls;
    for (int i = 0; i < callsPerStep; ++i) {
      calls.emplace_back("tu" + std::to_string(i), std::string(kExecute),
                         std::map<std::string, std::string>{{"tools", "[" + std::to_string(i) + "]"}},
                         ToolOrigin::builtin(), std::nullopt);
    }
    LLMReply reply{"", LLMUsage{1200, 800, 0, 60}, std::move(calls), false};
    replied = SteadyClock::now();
    co_return reply;
  };
  // The tool answers from a copy made before the step began: the loop's time is measured, not
  // the copy's.
  std::vector<std::string> answers;
  auto runTool = [&](ToolCall call, CancellationToken) -> QCoro::Task<ToolExecutionResult> {
    std::string message = std::move(answers.back());
    answers.pop_back();
    co_return ToolExecutionResult::succeeded(std::move(call), std::move(message));
  };
  VoiceAgentRunner runner(llmStep, runTool, scheduler);
  runner.toolsProvider = []() -> QCoro::Task<std::vector<ToolDefinition>> { co_return ToolCatalog::all(); };
  runner.composioMemory = &memory;
  runner.pendingTaskStore = &pending;
  runner.unfinishedRunStore = &unfinished;
  runner.receiptSink = [](const std::string&, const VoiceAgentRunner::ReceiptDetail&, bool, std::optional<std::string>) {};
  runner.profilerMark = [](std::string_view) {};
  runner.debugLog = [](std::string_view) {};
  runner.skillsProvider = [] { return std::vector<Skill>(); };
  runner.timeZoneId = "UTC";
  const std::string task = "find the latest thread about the offsite in my gmail";
  for (auto _ : state) {
    answers.assign(static_cast<std::size_t>(callsPerStep), result);
    QCoro::Task<VoiceAgentRunner::Outcome> running = runner.run(task);
    state.SetIterationTime(std::chrono::duration<double>(nextStep - replied).count());
    benchmark::DoNotOptimize(running);
  }
  RuntimeToolRegistry::shared().unregister("composio");
  state.counters["result_bytes"] = static_cast<double>(result.size());
  state.counters["history_turn_bytes"] = static_cast<double>(historyCharacters);
}
BENCHMARK(BM_LoopStep)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The integration memory's share of a step: observe on the same 100 kB result.
void BM_ObserveResult(benchmark::State& state) {
  ComposioToolMemory memory([] { return std::chrono::system_clock::now(); }, "UTC");
  const std::string result = connectedAppResult();
  for (auto _ : state) memory.observe(kExecute, std::nullopt, result, true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * result.size()));
}
BENCHMARK(BM_ObserveResult)->Unit(benchmark::kMicrosecond);

}  // namespace
