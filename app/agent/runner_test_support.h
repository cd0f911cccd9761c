/*
 * Puts a VoiceAgentRunner together with fakes owned by one gtest fixture, so that a test can drive
 * a run by hand. A run goes on until it waits on the manual scheduler or on a held call; the test
 * then moves time or answers the call, and pumps the Qt event loop so that the woken coroutines go
 * on. The model and tool fakes keep what they were asked, and the runner's hooks append what it
 * reports to plain vectors, in order. The hooks and fakes hand out lambdas that point back at
 * their owner, so the owner must stay where it was built.
 */
#pragma once
// Shared by the delegated agent's tests (header only, included by *_test.cpp files): a runner
// over a scripted model and scripted tools, with its stores in a temporary home, a manual clock
// and scheduler, and every receipt, timing mark and progress label it gives recorded.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/voice_agent_runner.h"
#include "app/base/user_defaults.h"
#include "app/llm/llm_call_control.h"
#include "app/mcp/mcp_completion.h"
#include "app/mcp/pending_connection_defaults.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "core/agent/unfinished_run_store.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/mcp/pending_connection_task_store.h"

namespace kestro {

// Reaches the runner's carried state, which only its own runs write.
struct VoiceAgentRunnerProbe {
  // Both references are live: a test can plant history or a narration time before a run as well as
  // read them after it.
  static std::vector<ChatTurn>& history(VoiceAgentRunner& runner) { return runner.history_; }
  static std::optional<WallTime>& lastNarrationAt(VoiceAgentRunner& runner) { return runner.lastNarrationAt_; }
};

namespace agent_testing {

using Outcome = VoiceAgentRunner::Outcome;
using StepInput = VoiceAgentRunner::StepInput;
using Result = std::shared_ptr<std::optional<Outcome>>;

// A call as the model would send it.
inline ToolCall call(std::string name, std::map<std::string, std::string> arguments = {}, std::string id = "") {
  // The default id depends on the name alone, so two calls of one tool share an id unless the test
  // passes its own: call("open_app") gives "call_open_app" each time.
  if (id.empty()) id = "call_" + name;
  return ToolCall(std::move(id), std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}
// A reply that calls tools, optionally with usage.
inline LLMReply callsReply(std::vector<ToolCall> calls, std::optional<LLMUsage> usage = std::nullopt) {
  return LLMReply{"", usage, std::move(calls), false};
}
inline LLMReply textReply(std::string text, std::optional<LLMUsage> usage = std::nullopt) {
  return LLMReply{std::move(text), usage, {}, false};
}

// Model steps answered from a script; a held step waits until the test answers it. An empty
// script answers "Done.".
struct FakeModel {
  struct Call {
    StepInput input;
    WallTime at;
  };
  const Clock& clock;
  std::vector<Call> calls;
  // Used front to back, one for each step that is not held. With {A, B} queued, the first two
  // steps get A and B and the third falls through to `respond`, or to "Done." without it.
  std::deque<LLMResult<LLMReply>> answers;
  // Answers each step when set (after the script is used up).
  std::function<LLMResult<LLMReply>(const StepInput&)> respond;
  bool holdNext = false;
  std::shared_ptr<MCPCompletion<LLMResult<LLMReply>>> held;
  std::function<void(const StepInput&)> onCall;

  VoiceAgentRunner::LLMStep step() {
    return [this](StepInput input, std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<LLMReply>> {
      // Recorded before `onCall` and before any hold, so a test sees the step while it is still
      // waiting, along with the clock time at which it was sent.
      calls.push_back({input, clock.now()});
      if (onCall) onCall(input);
      // The flag is cleared as it is read, so just this one step is held. A held step takes
      // nothing from `answers`; the script stays whole for the steps after it.
      if (std::exchange(holdNext, false)) {
        held = std::make_shared<MCPCompletion<LLMResult<LLMReply>>>();
        auto waiting = held->wait();
        co_return co_await waiting;
      }
      if (!answers.empty()) {
        LLMResult<LLMReply> answer = answers.front();
        answers.pop_front();
        co_return answer;
      }
      if (respond) co_return respond(input);
      co_return LLMReply{"Done.", std::nullopt, {}, false};
    };
  }
  // Call this while a step is held, since `held` is dereferenced without a check. It is emptied
  // before the step is finished, so a new hold made while that step resumes is not wiped out.
  void answer(LLMResult<LLMReply> result) { std::exchange(held, nullptr)->finish(std::move(result)); }
};

// Tool calls answered with success ("Opened.") unless told otherwise; `respond` answers when set;
// a held call waits for the test.
struct FakeTools {
  std::vector<ToolCall> calls;
  std::vector<CancellationToken> tokens;
  bool succeed = true;
  std::function<ToolExecutionResult(const ToolCall&)> respond;
  bool holdNext = false;
  std::shared_ptr<MCPCompletion<bool>> held;

  VoiceAgentRunner::ExecuteTool execute() {
    return [this](ToolCall call, CancellationToken token) -> QCoro::Task<ToolExecutionResult> {
      calls.push_back(call);
      tokens.push_back(token);
      // A held call is decided by the value the test finishes it with, not by `succeed`. When
      // `respond` is set it has the last word, and either flag is ignored.
      bool ok = succeed;
      if (std::exchange(holdNext, false)) {
        held = std::make_shared<MCPCompletion<bool>>();
        auto waiting = held->wait();
        ok = co_await waiting;
      }
      if (respond) co_return respond(call);
      co_return ok ? ToolExecutionResult::succeeded(call, "Opened.") : ToolExecutionResult::failed(call, "No such app.");
    };
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }
};

// Equality compares the whole detail map and the error text too, so a receipt that carries a
// duration matches only if the manual clock gives the same milliseconds.
struct Receipt {
  std::string kind;
  VoiceAgentRunner::ReceiptDetail detail;
  bool success;
  std::optional<std::string> error;
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

// gtest finds this operator through the argument's namespace and prints a readable receipt when a
// comparison fails.
inline std::ostream& operator<<(std::ostream& out, const Receipt& r) {
  out << r.kind << " {";
  for (const auto& [key, value] : r.detail) out << key << "=" << value << " ";
  return out << "} " << (r.success ? "ok" : "failed") << " " << r.error.value_or("-");
}

// A "voice_agent_tool" receipt as the runner writes it.
inline Receipt toolReceipt(std::string tool, std::string outcome, bool success,
                           std::optional<std::string> error = std::nullopt) {
  return {"voice_agent_tool", {{"tool", std::move(tool)}, {"outcome", std::move(outcome)}, {"via", "voice_agent"}},
          success, std::move(error)};
}

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    kestro::testing::ensureCoreApplication();
    // With these pointers left null the runner would use the process-wide task stores, and a test
    // could read or change records outside its temporary home.
    runner.pendingTaskStore = &pendingTasks;
    runner.unfinishedRunStore = &unfinished;
    runner.composioMemory = &memory;
    runner.receiptSink = [this](const std::string& kind, const VoiceAgentRunner::ReceiptDetail& detail, bool success,
                                std::optional<std::string> error) {
      receipts.push_back({kind, detail, success, std::move(error)});
    };
    runner.profilerMark = [this](std::string_view label) { marks.emplace_back(label); };
    runner.debugLog = [this](std::string_view line) { debugLines.emplace_back(line); };
    runner.onProgress = [this](std::optional<std::string> label) { progress.push_back(std::move(label)); };
    runner.skillsProvider = [] { return std::vector<Skill>(); };
    // A fixed zone keeps the time facts in the prompt the same on every machine.
    runner.timeZoneId = "UTC";
    // The browser and the integration service stay out of the tests.
    runner.connectLinkOpener = [this](std::string url) -> QCoro::Task<bool> {
      openedLinks.push_back(std::move(url));
      co_return opensLinks;
    };
    runner.invokeManageConnections =
        [this](ComposioConnectionWatcher::Arguments arguments) -> QCoro::Task<ComposioConnectionWatcher::CallResult> {
      // The time is kept with each call, so a test can check how far apart the polls were.
      manageCalls.push_back({arguments, clock.now()});
      if (manageRespond) co_return manageRespond(arguments);
      co_return std::string("no connected accounts");
    };
  }

  // Lets queued resumptions run.
  static void settle() {
    // One pass is not enough, since a resumed coroutine may queue the next resumption. Twenty
    // passes cover a chain of them without waiting for real time; the manual clock does not move
    // here.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  // Moves time in small steps, letting each woken coroutine schedule its next wait.
  void advance(double seconds, double step = 0.05) {
    // The last step is cut to fit: advance(0.12) moves 0.05, 0.05 and 0.02. The small tolerance
    // stops rounding in `t` from adding a near-empty extra step. `step` must be above zero or the
    // loop does not end.
    for (double t = 0; t < seconds - 1e-9; t += step) {
      scheduler.advance(std::min(step, seconds - t));
      settle();
    }
  }
  // The inner optional stays empty while the run is waiting, so a test can start a run, look at it
  // half-way, and read the same result again after moving time or answering a held call.
  Result runTask(std::string task, CancellationToken token = CancellationToken()) {
    Result result = kestro::testing::start(runner.run(std::move(task), token));
    settle();
    return result;
  }
  Outcome runToEnd(std::string task) {
    Result result = runTask(std::move(task));
    // No time is moved here, so a run that pauses on the scheduler or is held fails this check,
    // and the caller gets a default Outcome instead of a read from an empty optional.
    EXPECT_TRUE(*result) << "the run did not end";
    return result->value_or(Outcome{});
  }
  std::vector<Receipt> receiptsOf(std::string_view kind) const {
    std::vector<Receipt> out;
    for (const auto& r : receipts) {
      if (r.kind == kind) out.push_back(r);
    }
    return out;
  }
  const Receipt& lastRunReceipt() const {
    // A fallback that outlives the call, since the method returns a reference. A reference to a
    // found receipt points into `receipts` and lasts only until the next receipt is added.
    static const Receipt none{};
    for (auto it = receipts.rbegin(); it != receipts.rend(); ++it) {
      if (it->kind == "voice_agent_run") return *it;
    }
    ADD_FAILURE() << "no run receipt";
    return none;
  }
  void setPolicy(VoiceAgentRunner::Policy policy) {
    runner.policyProvider = [policy] { return policy; };
  }
  // Replaces the history with alternating turns that begin with the user: 3 gives "turn 0" (user),
  // "turn 1" (assistant) and "turn 2" (user).
  void seedHistory(std::size_t turns) {
    auto& history = VoiceAgentRunnerProbe::history(runner);
    history.clear();
    for (std::size_t i = 0; i < turns; ++i) {
      history.push_back({i % 2 ? ChatTurn::Role::assistant : ChatTurn::Role::user, "turn " + std::to_string(i)});
    }
  }
  // Needs at least one step to have been sent; front() on an empty vector is undefined.
  const StepInput& firstStep() const { return model.calls.front().input; }

  kestro::testing::TempHome home;
  ManualClock clock;
  ManualScheduler scheduler{clock};
  UserDefaults defaults{home.path() / "defaults.json"};
  UserDefaultsPendingConnectionStorage storage{defaults};
  UnfinishedRunStore unfinished{storage, [this] { return clock.now(); }};
  PendingConnectionTaskStore pendingTasks{storage, [this] { return clock.now(); }};
  ComposioToolMemory memory{[this] { return clock.now(); }, "UTC"};
  FakeModel model{clock};
  FakeTools tools;
  // Declared after the clock, scheduler, stores and fakes that it points to, so it is built after
  // them and destroyed before them. Keep that order when adding a member the runner depends on.
  VoiceAgentRunner runner{model.step(), tools.execute(), scheduler, clock};
  std::vector<Receipt> receipts;
  std::vector<std::string> marks;
  std::vector<std::string> debugLines;
  std::vector<std::optional<std::string>> progress;
  std::vector<std::string> openedLinks;
  bool opensLinks = true;
  struct ManageCall {
    ComposioConnectionWatcher::Arguments arguments;
    WallTime at;
  };
  std::vector<ManageCall> manageCalls;
  std::function<ComposioConnectionWatcher::CallResult(const ComposioConnectionWatcher::Arguments&)> manageRespond;
};

}  // namespace agent_testing
}  // namespace kestro
