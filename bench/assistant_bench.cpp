// The assistant's own time around a conversation:
// - a task handed over by the realtime model (delegate_to_agent) to the delegated run admitted:
//   the delegate's gates in its order (today's budget verdict over a ledger of 90 days, the
//   background and screen-tour intents, the run id, the 20 s satellite timer armed on the
//   program's scheduler) and the runner's own admission up to the first model step, every
//   provider answering at once; target 1 ms;
// - one level update of a live conversation to the 32 bars published on the session model;
//   target 20 µs.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/voice_agent_runner.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/llm/llm_call_control.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/hud/agent_satellite_presenter.h"
#include "bench/agent_bench_support.h"
#include "bench/offscreen_application.h"
#include "core/guides/teach_intent.h"
#include "core/hud/hud_state.h"
#include "core/intents/background_intent.h"
#include "core/intents/delegation_intent.h"
#include "core/intents/task_title.h"
#include "core/mcp/pending_connection_task_store.h"
#include "core/agent/unfinished_run_store.h"
#include "core/tools/tool_catalog.h"
#include "platform/sim/memory_secret_store.h"

namespace {

using namespace kestro;
using SteadyClock = std::chrono::steady_clock;

void BM_DelegationAdmitted(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  QTemporaryDir scratch;
  ManualClock clock;
  QtScheduler scheduler;
  SpendLedgerStore spend(std::filesystem::path(scratch.path().toStdString()) / "spend-ledger.json", clock);
  for (int day = 0; day < 90; ++day) {
    spend.add(0.02, SpendLedger::Category::brain);
    clock.advance(std::chrono::hours(24));
  }
  bench::MemoryStorage storage;
  PendingConnectionTaskStore pending(storage, [] { return std::chrono::system_clock::now(); });
  UnfinishedRunStore unfinished(storage, [] { return std::chrono::system_clock::now(); });
  SteadyClock::time_point stepReached;
  auto llmStep = [&](VoiceAgentRunner::StepInput, std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<LLMReply>> {
    stepReached = SteadyClock::now();
    co_return LLMReply{"Done \u2014 it is in your sheet.", std::nullopt, {}, false};
  };
  auto executeTool = [](ToolCall call, CancellationToken) -> QCoro::Task<ToolExecutionResult> {
    co_return ToolExecutionResult::succeeded(std::move(call), "ok");
  };
  ManualScheduler runnerScheduler{clock};
  VoiceAgentRunner runner(llmStep, executeTool, runnerScheduler);
  const std::vector<ToolDefinition> tools = ToolCatalog::all();
  runner.toolsProvider = [&]() -> QCoro::Task<std::vector<ToolDefinition>> { co_return tools; };
  runner.memoryProvider = [](std::string) -> QCoro::Task<std::string> { co_return std::string(2048, 'm'); };
  runner.pendingTaskStore = &pending;
  runner.unfinishedRunStore = &unfinished;
  runner.receiptSink = [](const std::string&, const VoiceAgentRunner::ReceiptDetail&, bool, std::optional<std::string>) {};
  runner.profilerMark = [](std::string_view) {};
  runner.debugLog = [](std::string_view) {};
  runner.timeZoneId = "UTC";
  const std::string task = "Update the quarterly budget spreadsheet with the new numbers from my notes";
  ScheduledWork satellite;
  for (auto _ : state) {
    const SteadyClock::time_point began = SteadyClock::now();
    bool admitted = spend.dailyVerdict(3.0).kind != SpendVerdict::Kind::capped && !BackgroundIntent::shouldAutoBackground(task);
    const std::string id = foregroundRunID();
    if (!DelegationIntent::isScreenTourTask(task) && !DelegationIntent::isCursorDriveTask(task) &&
        !TeachIntent::isScreenTeachAsk(task)) {
      satellite.cancel();
      satellite = scheduler.after(20, [title = TaskTitle::derive(task, 60), id] { benchmark::DoNotOptimize(title); });
    }
    QCoro::Task<VoiceAgentRunner::Outcome> running = runner.run(task);
    state.SetIterationTime(std::chrono::duration<double>(stepReached - began).count());
    benchmark::DoNotOptimize(admitted);
    benchmark::DoNotOptimize(running);
  }
  satellite.cancel();
}
BENCHMARK(BM_DelegationAdmitted)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LevelUpdateToBars(benchmark::State& state) {
  bench::ensureOffscreenApplication();
  QTemporaryDir scratch;
  UserDefaults defaults(std::filesystem::path(scratch.path().toStdString()) / "defaults.json");
  platform::MemorySecretStore secrets;
  KeychainStore keychain(secrets);
  ManualClock clock;
  ManualScheduler scheduler(clock);
  AppSettings settings(defaults, keychain, clock);
  SessionServices services{settings, scheduler, clock, [](LLMRequest, LLMCallOptions) -> QCoro::Task<LLMResult<LLMReply>> {
                             co_return LLMCallControl::cancelledError();
                           }};
  SessionModel session(std::move(services), nullptr);
  double phase = 0;
  double level = 0;
  for (auto _ : state) {
    // What the conversation's level signal does on the display's side.
    phase += 0.42;
    level = level > 1 ? 0 : level + 0.013;
    session.setAudioBins(realtimeLevelBars(level, phase));
  }
  benchmark::DoNotOptimize(session.audioBins());
}
BENCHMARK(BM_LevelUpdateToBars)->Unit(benchmark::kMicrosecond);

}  // namespace
