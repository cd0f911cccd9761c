#pragma once
// Shared by the session model's tests (header only): a rig with temporary preferences, a manual
// clock and scheduler, a spend ledger, transcript log and ask profiler of its own, receipts
// captured in memory, a narrator speaking to a recording speaker, a scripted model entry and a
// scripted microphone answer.

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/base/user_defaults.h"
#include "app/session/memory_hand_off.h"
#include "app/session/session_model.h"
#include "app/settings/app_settings.h"
#include "app/settings/keychain_store.h"
#include "app/settings/spend_ledger_store.h"
#include "app/logs/run_profiler.h"
#include "app/logs/transcript_log.h"
#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"
#include "app/tools/action_history.h"
#include "app/voice/completion.h"
#include "app/voice/response_narrator.h"
#include "app/voice/voice_test_support.h"
#include "core/intents/turn_routing_context.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/tools/runtime_tool_registry.h"
#include "platform/sim/memory_secret_store.h"

namespace kestro {

// Reaches the session's private state for steps a test drives by hand.
struct SessionModelTestAccess {
  static void startToolExecution(SessionModel& session, ToolCall call) {
    session.setPendingTool(std::move(call));
    session.toolExecutionTask_ = std::make_shared<SessionTask>();
  }
  static void continueAfterToolStep(SessionModel& session, const std::string& toolName) {
    session.continueAfterMCPSuccess(toolName);
  }
  static void leaveContinuationImage(SessionModel& session, std::string png) {
    session.turn_.pendingContinuationImagePNG = std::move(png);
  }
};

namespace testing {

struct Receipt {
  std::string kind;
  std::map<std::string, std::string> detail;
  bool success = false;
  std::optional<std::string> errorMessage;
};

// Answers each model step from a queue, or holds it until the test answers it.
class ScriptedModel {
 public:
  struct Step {
    LLMRequest request;
    std::shared_ptr<LLMCallControl> control;
    Completion<LLMResult<LLMReply>> answer;
  };

  std::vector<std::shared_ptr<Step>> steps;
  // Answered at once, in order; when empty, steps wait for answer().
  std::deque<LLMReply> immediate;

  ModelEntry entry() {
    return [this](LLMRequest request, LLMCallOptions options) -> QCoro::Task<LLMResult<LLMReply>> {
      auto step = std::make_shared<Step>();
      step->request = std::move(request);
      step->control = std::move(options.control);
      steps.push_back(step);
      if (!immediate.empty()) {
        LLMReply reply = std::move(immediate.front());
        immediate.pop_front();
        if (step->request.onTextDelta && !reply.text.empty()) step->request.onTextDelta(reply.text);
        step->answer.complete(reply);
      }
      return wait(step);
    };
  }
  // Streams the text of the latest waiting step, then answers it.
  void answer(LLMResult<LLMReply> result) {
    std::shared_ptr<Step> step = steps.back();
    if (result && step->request.onTextDelta && !result->text.empty()) step->request.onTextDelta(result->text);
    step->answer.complete(std::move(result));
  }
  const LLMRequest& last() const { return steps.back()->request; }

 private:
  static QCoro::Task<LLMResult<LLMReply>> wait(std::shared_ptr<Step> step) {
    Completion<LLMResult<LLMReply>> answer = step->answer;
    LLMResult<LLMReply> result = co_await answer;
    co_return result;
  }
};

inline LLMReply replyText(std::string text, std::optional<LLMUsage> usage = LLMUsage{100, 0, 0, 20}) {
  return LLMReply{std::move(text), usage, {}, false};
}
inline LLMReply replyTools(std::vector<std::string> names, bool hitMaxTokens = false) {
  LLMReply reply{"", LLMUsage{50, 0, 0, 10}, {}, hitMaxTokens};
  int n = 0;
  for (std::string& name : names)
    reply.toolCalls.push_back(ToolCall("t" + std::to_string(++n), std::move(name), {}, ToolOrigin{}, std::nullopt));
  return reply;
}

// Runs tool calls: answered at once (by name, else "<name> done"), or held until the test
// answers the latest one. Like every tool, a held run honours its cancellation token: it stops
// (answering "stopped") as soon as the token is cancelled, unless `ignoreCancel` makes it a tool
// that is slow to stop, which then runs on until the test answers it.
class ScriptedTools {
 public:
  struct Run {
    ToolCall call;
    CancellationToken cancel;
    Completion<ToolExecutionResult> answer;
    bool ended = false;             // the run has returned its result
    bool othersRunningAtStart = false;  // an earlier run had not returned when this one started
  };
  std::vector<std::shared_ptr<Run>> runs;
  std::map<std::string, std::pair<bool, std::string>> byName;  // success, message
  bool hold = false;
  bool ignoreCancel = false;
  // Runs before each answer given at once (a clock step, say).
  std::function<void()> beforeAnswer;

  ToolExecutor entry() {
    return [this](ToolCall call, CancellationToken cancel) -> QCoro::Task<ToolExecutionResult> {
      auto run = std::make_shared<Run>();
      run->call = call;
      run->cancel = cancel;
      for (const auto& earlier : runs) run->othersRunningAtStart = run->othersRunningAtStart || !earlier->ended;
      runs.push_back(run);
      if (!hold) {
        if (beforeAnswer) beforeAnswer();
        auto it = byName.find(call.name);
        const bool ok = it == byName.end() ? true : it->second.first;
        const std::string message = it == byName.end() ? call.name + " done" : it->second.second;
        run->answer.complete(ToolExecutionResult{call, ok, message});
      } else if (!ignoreCancel) {
        std::weak_ptr<Run> weak = run;
        cancel.onCancel([weak] {
          if (auto held = weak.lock()) held->answer.complete(ToolExecutionResult::failed(held->call, "stopped"));
        });
      }
      return wait(run);
    };
  }
  void answer(bool success, std::string message, std::size_t index = SIZE_MAX) {
    std::shared_ptr<Run> run = index == SIZE_MAX ? runs.back() : runs.at(index);
    run->answer.complete(ToolExecutionResult{run->call, success, std::move(message)});
  }

 private:
  static QCoro::Task<ToolExecutionResult> wait(std::shared_ptr<Run> run) {
    Completion<ToolExecutionResult> answer = run->answer;
    ToolExecutionResult result = co_await answer;
    run->ended = true;
    co_return result;
  }
};

// Records what the session hands to long-term memory.
class RecordingMemory final : public MemoryHandOff {
 public:
  bool enabled = true;
  std::vector<PendingExtraction> asyncSaves, syncSaves, extractions;
  std::vector<std::string> removals;

  bool extractionEnabled() const override { return enabled; }
  void saveAsync(PendingExtraction pending) override { asyncSaves.push_back(std::move(pending)); }
  void saveNow(PendingExtraction pending) override { syncSaves.push_back(std::move(pending)); }
  void removeAsync(std::string id) override { removals.push_back(std::move(id)); }
  void extractAndCommit(PendingExtraction finished) override { extractions.push_back(std::move(finished)); }
};

// The microphone's answers: at once (default granted), or held until the test answers.
struct MicAnswers {
  bool hold = false;
  bool grantedAtOnce = true;
  std::deque<Completion<bool>> waiting;
  int requests = 0;

  std::function<QCoro::Task<bool>()> entry() {
    return [this]() -> QCoro::Task<bool> {
      ++requests;
      if (!hold) return answered(grantedAtOnce);
      Completion<bool> answer;
      waiting.push_back(answer);
      return held(answer);
    };
  }
  void answerNext(bool granted) {
    Completion<bool> next = waiting.front();
    waiting.pop_front();
    next.complete(granted);
  }

 private:
  static QCoro::Task<bool> answered(bool granted) { co_return granted; }
  static QCoro::Task<bool> held(Completion<bool> answer) {
    bool granted = co_await answer;
    co_return granted;
  }
};

struct SessionRig {
  explicit SessionRig(bool build = true) {
    // The settings' start-up secret-store read lands later and sets every saved-key flag; a test
    // that sets one itself must not have it overwritten by that read.
    bool loaded = false;
    auto connection = QObject::connect(&settings, &AppSettings::keychainLoaded, [&] { loaded = true; });
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    QObject::disconnect(connection);
    settings.setVoiceEnabled(true);
    if (build) make();
  }

  SessionServices services() {
    SessionServices s{settings, scheduler, clock, model.entry()};
    s.spend = &spend;
    s.transcriptLog = &transcript;
    s.askProfiler = &profiler;
    s.receipts = [this](std::string_view kind, const std::map<std::string, std::string>& detail, bool success,
                        std::optional<std::string> error) {
      receipts.push_back({std::string(kind), detail, success, std::move(error)});
    };
    s.actions = &actions;
    s.turnRouting = &routing;
    s.toolRegistry = &registry;
    s.composio = &composio;
    s.skills = [this] { return skills; };
    s.memory = &memory;
    s.memoryInjectionEnabled = [] { return true; };
    // Built on a worker thread, which may still run when the test ends (an ask that came after the
    // last one the test waited for): what it records outlives the rig.
    s.memoryBlock = [builds = memoryBuilds](std::string key) {
      std::lock_guard guard(builds->lock);
      builds->keys.push_back(key);
      return key.empty() ? std::string() : "<memory>" + key + "</memory>";
    };
    s.desktop.frontmostApp = [this] { return frontmostApp; };
    s.requestMicPermission = mic.entry();
    s.listShortcuts = [this]() -> QCoro::Task<ShortcutsList> { return listed(shortcuts); };
    s.timeZone = "UTC";
    s.executeTool = tools.entry();
    s.desktop.homeFolder = "/home/ana";
    s.desktop.secondsSinceLastInput = [this] { return idleSeconds; };
    s.desktop.screenElementLabel = [this](long long id, long long index) -> std::optional<std::string> {
      auto it = elementLabels.find({id, index});
      return it == elementLabels.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.permissionPreflight = [this](std::string_view tool) -> std::optional<PermissionRefusal> {
      auto it = refusals.find(std::string(tool));
      return it == refusals.end() ? std::nullopt : std::optional<PermissionRefusal>(it->second);
    };
    s.saveComposioKnowledge = [this] { ++composioSaves; };
    return s;
  }
  void make() { session = std::make_unique<SessionModel>(services(), &narrator); }

  // Lets coroutines and queued work run until `condition` holds; due scheduler work runs too.
  bool settle(const std::function<bool()>& condition) {
    return waitUntil([&] {
      scheduler.runDue();
      return condition();
    });
  }
  void settle() {
    processEventsFor(std::chrono::milliseconds(5));
    scheduler.runDue();
  }
  std::vector<std::string> builtMemoryKeys() {
    std::lock_guard guard(memoryBuilds->lock);
    return memoryBuilds->keys;
  }
  // Runs due work and events until the model has been asked `count` times.
  bool awaitSteps(std::size_t count) { return settle([&] { return model.steps.size() >= count; }); }

  // Opens a session when none is open, types the ask and waits until the model is asked.
  void ask(const std::string& words) {
    if (!session->activeSession()) session->beginSession(SessionStartSource::menu);
    const std::size_t before = model.steps.size();
    session->submitTypedText(words);
    ASSERT_TRUE(awaitSteps(before + 1));
  }
  // Streams and answers the latest model step and lets the session take it in.
  void answer(LLMResult<LLMReply> reply) {
    model.answer(std::move(reply));
    settle();
  }

  std::vector<std::string> receiptKinds() const {
    std::vector<std::string> kinds;
    for (const Receipt& r : receipts) kinds.push_back(r.kind);
    return kinds;
  }

  static QCoro::Task<ShortcutsList> listed(ShortcutsList list) { co_return list; }

  bool app = (ensureCoreApplication(), true);
  TempHome home;
  UserDefaults defaults{home.path() / "defaults.json"};
  platform::MemorySecretStore secrets;
  KeychainStore keychain{secrets};
  ManualClock clock;
  ManualScheduler scheduler{clock};
  AppSettings settings{defaults, keychain, clock};
  SpendLedgerStore spend{home.path() / "spend-ledger.json", clock};
  TranscriptLog transcript{home.path() / "transcript.jsonl", clock};
  std::vector<std::string> askLines;
  RunProfiler profiler{"ask", clock, [this](std::string line) { askLines.push_back(std::move(line)); }};
  std::vector<Receipt> receipts;
  ActionHistory actions;
  TurnRoutingContext routing;
  RuntimeToolRegistry registry;
  ComposioToolMemory composio{[this] { return clock.now(); }, "UTC"};
  std::vector<Skill> skills;
  RecordingMemory memory;
  struct MemoryBuilds {
    std::mutex lock;
    std::vector<std::string> keys;
  };
  std::shared_ptr<MemoryBuilds> memoryBuilds = std::make_shared<MemoryBuilds>();
  std::optional<std::string> frontmostApp;
  ShortcutsList shortcuts{{}, false, std::string("Shortcuts isn't available on Linux.")};
  FakeSpeaker speaker;
  ResponseNarrator narrator{speaker, scheduler, clock,
                            ResponseNarrator::Hooks{[this] { return settings.voiceEnabled(); }, [] { return true; },
                                                    [] {}, [] {}}};
  ScriptedModel model;
  ScriptedTools tools;
  double idleSeconds = 0;
  std::map<std::pair<long long, long long>, std::string> elementLabels;
  std::map<std::string, PermissionRefusal> refusals;
  int composioSaves = 0;
  MicAnswers mic;
  std::unique_ptr<SessionModel> session;
};

}  // namespace testing
}  // namespace kestro
