// The delegated agent's own work before the model is asked: admission, routing over the whole
// tool list, prompt assembly (memory, skills, history) and the first step's input, with every
// provider answering at once; and the final-text filter and claim tests over a long reply.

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
#include "core/agent/final_text_rules.h"
#include "core/agent/unfinished_run_store.h"
#include "core/mcp/pending_connection_task_store.h"
#include "core/tools/tool_catalog.h"

namespace {

using namespace kestro;
using SteadyClock = std::chrono::steady_clock;

using bench::ensureApplication;
using bench::MemoryStorage;

// Adds 64 connected tools to the built-in catalog, spread over four servers with 16 tools each.
// For i = 5 the name is mcp__server1__tool_5 and the origin is server1 with tool_5; both use the
// same i % 4, so name and origin agree.
std::vector<ToolDefinition> toolList() {
  std::vector<ToolDefinition> tools = ToolCatalog::all();
  for (int i = 0; i < 64; ++i) {
    ToolDefinition tool;
    tool.name = "mcp__server" + std::to_string(i % 4) + "__tool_" + std::to_string(i);
    tool.description = "A connected tool that does one thing for the user, number " + std::to_string(i) + ".";
    tool.origin = ToolOrigin::mcp("server" + std::to_string(i % 4), "tool_" + std::to_string(i));
    tools.push_back(std::move(tool));
  }
  return tools;
}

// Builds 200 skills with distinct ids and keywords, each with 1,500 characters of filler.
std::vector<Skill> skillCatalog() {
  std::vector<Skill> skills;
  for (int i = 0; i < 200; ++i) {
    const std::string id = "skill-" + std::to_string(i);
    skills.push_back({id, "Skill " + std::to_string(i), {"keyword" + std::to_string(i), "topic" + std::to_string(i)},
                      {"work"}, {}, std::string(1500, 'x')});
  }
  // Two that match the task.
  skills[40].keywords.push_back("quarterly");
  // The added keywords are words of the benchmark's task; the indexes 40 and 170 must stay below
  // the loop's 200.
  skills[170].keywords.push_back("budget");
  return skills;
}

// Times each run from the call until the model step is entered, through a timestamp that the fake
// model writes.
void BM_AdmissionToFirstStepInput(benchmark::State& state) {
  ensureApplication();
  // The scheduler, storage and both stores are declared before the runner, which is handed
  // references or pointers to them, so they are destroyed after it.
  ManualScheduler scheduler;
  MemoryStorage storage;
  PendingConnectionTaskStore pending(storage, [] { return std::chrono::system_clock::now(); });
  UnfinishedRunStore unfinished(storage, [] { return std::chrono::system_clock::now(); });
  SteadyClock::time_point stepReached;
  std::size_t offered = 0;
  auto llmStep = [&](VoiceAgentRunner::StepInput input,
                     std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<LLMReply>> {
    // The clock is read first, so counting the tools and building the reply stay outside the
    // measured interval.
    stepReached = SteadyClock::now();
    offered = input.tools.size();
    co_return LLMReply{"Done — I drafted the budget in your sheet.", std::nullopt, {}, false};
  };
  auto executeTool = [](ToolCall call, CancellationToken) -> QCoro::Task<ToolExecutionResult> {
    co_return ToolExecutionResult::succeeded(std::move(call), "ok");
  };
  VoiceAgentRunner runner(llmStep, executeTool, scheduler);
  const std::vector<ToolDefinition> tools = toolList();
  const std::vector<Skill> skills = skillCatalog();
  const std::string memoryBlock(4096, 'm');
  // The captured list is const, so co_return copies it: every run gets its own full list and the
  // next iteration starts from the same one.
  runner.toolsProvider = [&]() -> QCoro::Task<std::vector<ToolDefinition>> { co_return tools; };
  runner.skillsProvider = [&] { return skills; };
  runner.memoryProvider = [&](std::string) -> QCoro::Task<std::string> { co_return memoryBlock; };
  runner.frontmostAppProvider = [] { return std::optional<std::string>("Firefox"); };
  runner.pendingTaskStore = &pending;
  runner.unfinishedRunStore = &unfinished;
  runner.receiptSink = [](const std::string&, const VoiceAgentRunner::ReceiptDetail&, bool, std::optional<std::string>) {};
  runner.profilerMark = [](std::string_view) {};
  runner.debugLog = [](std::string_view) {};
  runner.timeZoneId = "UTC";
  const std::string task = "Update the quarterly budget spreadsheet with the new numbers from my notes";
  // Eight earlier runs leave the history at its 16 turns.
  for (int i = 0; i < 8; ++i) runner.run(task);
  for (auto _ : state) {
    const SteadyClock::time_point began = SteadyClock::now();
    QCoro::Task<VoiceAgentRunner::Outcome> running = runner.run(task);
    // This relies on run() reaching the model step before it hands back its task, which holds
    // while no provider suspends. A provider that waited would leave stepReached at an earlier
    // run's time, before began, and the interval would come out negative.
    state.SetIterationTime(std::chrono::duration<double>(stepReached - began).count());
    benchmark::DoNotOptimize(running);
  }
  state.counters["tools"] = static_cast<double>(offered);
  state.counters["history_turns"] = static_cast<double>(runner.history().size());
}
// Manual time is needed because run() goes on after the model step; ordinary timing would count
// that work too.
BENCHMARK(BM_AdmissionToFirstStepInput)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::string longReply() {
  std::string reply;
  // The loop overshoots by up to one sentence and the final substr cuts the text to exactly 12,000
  // bytes.
  while (reply.size() < 12000) {
    reply += "I opened the quarterly report and (said to the user: “Here is the summary” — pointing at the chart) "
             "walked through each section; the numbers on screen now match what you asked for. ";
  }
  return reply.substr(0, 12000);
}

void BM_FinalTextFilterAndClaims(benchmark::State& state) {
  const std::string reply = longReply();
  for (auto _ : state) {
    // The three checks read the stripped text, not the raw reply, so their cost depends on what
    // the filter leaves.
    const std::string plain = FinalTextRules::stripNarrationStageDirections(reply);
    benchmark::DoNotOptimize(FinalTextRules::claimsCompletedAction(plain));
    benchmark::DoNotOptimize(FinalTextRules::admitsFailure(plain));
    benchmark::DoNotOptimize(FinalTextRules::mentionsOnScreen(plain));
  }
  // The reply's 12,000 bytes count once per iteration, so the reported rate covers the filter and
  // all three checks together.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_FinalTextFilterAndClaims)->Unit(benchmark::kMicrosecond);

}  // namespace
