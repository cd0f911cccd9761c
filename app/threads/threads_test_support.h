/*
 * Wires an AgentThreadManager to in-memory doubles so that a test can drive background runs by
 * hand. A test queues model replies with `script`, moves time with `advance`, then reads what the
 * callbacks recorded. A model step finds its replies by the run's first prompt, a tool call goes
 * through the canned delays and answers, and dollars booked by the spend sink feed back into the
 * daily verdict. The callbacks hold the rig's own address, so the rig has to stay where it was
 * built for as long as the manager may call them.
 */
#pragma once
// Shared by the thread manager's tests (header only): a manager on a manual clock and scheduler
// whose services are fakes that record what they were given: receipts, spending (today's verdict
// counts it), tool calls, the connected-app memory, and a scripted model step.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/llm/llm_call_control.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "app/threads/agent_thread_manager.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/threads/background_prompts.h"
#include "core/tools/tool_catalog.h"

namespace kestro::testing {

struct Receipt {
  std::string kind;
  std::map<std::string, std::string> detail;
  bool success = false;
  std::optional<std::string> error;
};

inline LLMReply finalAnswer(std::string text, std::optional<LLMUsage> usage = std::nullopt) {
  return LLMReply{std::move(text), usage, {}, false};
}

inline ToolCall toolCall(std::string name, std::map<std::string, std::string> arguments = {}) {
  // One counter serves the whole test program: the first call gets "call-1", the next "call-2".
  // Tests should compare ids with each other and not with fixed numbers, which depend on what ran
  // before.
  static int next = 0;
  return ToolCall("call-" + std::to_string(++next), std::move(name), std::move(arguments), ToolOrigin::builtin(),
                  std::nullopt);
}

inline LLMReply callingTools(std::vector<ToolCall> calls, std::optional<LLMUsage> usage = std::nullopt,
                             bool cutOff = false) {
  return LLMReply{"", usage, std::move(calls), cutOff};
}

// The built-in tools a background run is offered.
inline std::vector<ToolDefinition> offeredTools() {
  std::vector<ToolDefinition> tools;
  for (const ToolDefinition& tool : ToolCatalog::all())
    if (!BackgroundToolPolicy::excludedTools().contains(tool.name)) tools.push_back(tool);
  return tools;
}

struct ManagerRig {
  // On its own manual clock and scheduler, or on a model rig's (whose scheduler `advance` moves).
  ManagerRig() : ManagerRig(nullptr, nullptr, {}) {}
  // Each null argument falls back by itself, so pass all three together: with a shared scheduler
  // but no `sharedAdvance`, `advance` would move the rig's own scheduler, which the manager isn't
  // using. Shared objects are held by reference and must outlive the rig.
  ManagerRig(Scheduler* sharedScheduler, ManualClock* sharedClock, std::function<void(double)> sharedAdvance)
      : clock(sharedClock ? *sharedClock : ownClock),
        scheduler(sharedScheduler ? *sharedScheduler : ownScheduler),
        move(sharedAdvance ? std::move(sharedAdvance) : [this](double seconds) { ownScheduler.advance(seconds); }),
        manager(scheduler, clock) {
    ensureCoreApplication();
    manager.settingsProvider = [this] { return settings; };
    manager.receiptSink = [this](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                                 std::optional<std::string> error) {
      receipts.push_back({std::string(kind), detail, success, std::move(error)});
    };
    manager.spendSink = [this](double dollars) { spent.push_back(dollars); };
    // The total covers everything in `spent`, whatever the clock says, so moving time past
    // midnight doesn't reset it. With 1.0 and 0.5 booked and 0.25 unbooked, the verdict is asked
    // about 1.75.
    manager.dailyVerdictProvider = [this](double cap, double unbooked) {
      double booked = 0;
      for (double dollars : spent) booked += dollars;
      return SpendPolicy::verdict(booked + unbooked, cap, 0.8);
    };
    manager.toolsProvider = [](BackgroundSettings) -> QCoro::Task<std::vector<ToolDefinition>> { co_return offeredTools(); };
    manager.executeTool = [this](ToolCall call, ToolCallContext context) -> QCoro::Task<ToolExecutionResult> {
      // Recorded before the delay, so a call that is still waiting already counts as executed.
      executed.push_back(call);
      contexts.push_back(context);
      if (toolDelaySeconds.contains(call.name)) {
        // No call control is passed and the outcome is dropped: the delay postpones the answer but
        // doesn't decide it.
        const bool slept = co_await LLMCallControl::sleep(scheduler, toolDelaySeconds[call.name], nullptr);
        (void)slept;
      }
      if (auto answer = toolAnswers.find(call.name); answer != toolAnswers.end()) co_return answer->second(call);
      co_return ToolExecutionResult::succeeded(call, "ok " + std::string(call.argument("query")));
    };
    manager.llmStep = [this](BackgroundSettings, BackgroundStep step,
                             std::shared_ptr<LLMCallControl> control) -> QCoro::Task<LLMResult<LLMReply>> {
      requests.push_back(step);
      // The run's prompt: the first message of its first step.
      const std::string prompt = step.history.empty() ? step.userMessage : step.history.front().text;
      // Runs with the same prompt draw from one queue. An unknown prompt gets an empty queue here
      // and so takes the unscripted branch.
      auto& script = scripts[prompt];
      if (script.empty()) {
        // Unscripted: a long piece of work that only a cancel ends.
        co_await LLMCallControl::sleep(scheduler, 1e9, control);
        co_return LLMCallControl::cancelledError();
      }
      // The entry is copied and popped before the sleep, so a step cancelled during its delay has
      // used up its reply, and the run's next step gets the following one.
      auto [delay, reply] = script.front();
      script.pop_front();
      if (delay > 0) {
        const bool slept = co_await LLMCallControl::sleep(scheduler, delay, control);
        if (!slept) co_return LLMCallControl::cancelledError();
      }
      co_return reply;
    };
    manager.composioMemory = &composio;
    manager.saveComposioKnowledge = [this] { ++composioSaves; };
    manager.memoryInjectionEnabled = [] { return false; };
    manager.skillBlock = [](const std::string&) { return std::string(); };
    manager.projectsRoot = [this] { return home.path() / "Projects"; };
    manager.onThreadFinished = [this](const AgentThread& thread) { announced.push_back(thread); };
    settings.routing = {false, false};
  }

  // The thread's record (the test fails when there is none).
  AgentThread get(const std::string& id) const {
    std::optional<AgentThread> thread = manager.thread(id);
    // EXPECT doesn't stop the test, so an unknown id carries on with a default-constructed record.
    EXPECT_TRUE(thread) << id;
    return thread.value_or(AgentThread{});
  }
  bool ended(const std::string& id) const { return get(id).hasEnded(); }
  // Appends to what is queued already. Each delay is manual seconds counted from the step's start:
  // an entry with 5 is answered once `advance` has moved time on by 5.
  void script(const std::string& prompt, std::vector<std::pair<double, LLMResult<LLMReply>>> steps) {
    for (auto& step : steps) scripts[prompt].push_back(std::move(step));
  }
  std::vector<Receipt> receiptsOf(std::string_view kind) const {
    std::vector<Receipt> found;
    for (const Receipt& receipt : receipts)
      if (receipt.kind == kind) found.push_back(receipt);
    return found;
  }
  // Moves manual time on and lets the tasks that woke run.
  void advance(double seconds) {
    move(seconds);
    processEventsFor(std::chrono::milliseconds(0));
  }

  TempHome home;
  // Construction follows declaration order: the clocks and schedulers come first because the
  // references, and then the manager, are bound to them.
  ManualClock ownClock;
  ManualScheduler ownScheduler{ownClock};
  ManualClock& clock;
  Scheduler& scheduler;
  std::function<void(double)> move;
  AgentThreadManager manager;
  BackgroundSettings settings;
  ComposioToolMemory composio{[this] { return clock.now(); }};
  int composioSaves = 0;
  std::vector<Receipt> receipts;
  std::vector<double> spent;
  std::vector<ToolCall> executed;
  std::vector<ToolCallContext> contexts;
  std::map<std::string, std::function<ToolExecutionResult(const ToolCall&)>> toolAnswers;
  std::map<std::string, double> toolDelaySeconds;
  std::map<std::string, std::deque<std::pair<double, LLMResult<LLMReply>>>> scripts;
  std::vector<BackgroundStep> requests;
  std::vector<AgentThread> announced;
};

}  // namespace kestro::testing
