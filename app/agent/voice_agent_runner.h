#pragma once
// The delegated agent: takes one text task (from the live voice conversation, the overnight draft
// run or a morning draft), admits or refuses it, resumes an unfinished task on "continue", answers
// a bare "open X" or "show me what you made" at once without a model, and otherwise routes the
// ask, assembles its prompt and sends its first model step; the run loop (AgentRunLoop) carries
// the run on from that step's answer to its Outcome.
//
// Everything it needs from the rest of the application arrives through the closures and stores
// below, each with a default that works alone: the built-in tools and the MCP registry's, a cap
// of 8 steps, no memory or screen context, every confirmation answered `noAnswer`, receipts in
// the receipt log.
//
// One object on the main thread, one run at a time: a second caller polls every 0.1 s (100 polls
// at most) and is then refused as busy. A run is a coroutine; its own CancellationToken (the
// caller's) is checked where a run checks for cancellation, and after every suspension the run
// first checks that the runner still exists. Pauses, the progress ticker and the hold-on sentence
// run on the Scheduler; times come from the Clock.
//
//   VoiceAgentRunner runner(llmStep, executeTool, scheduler);
//   VoiceAgentRunner::Outcome outcome = co_await runner.run("launch spotify please", token);

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/base/cancellation_token.h"
#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/llm/llm_request.h"
#include "app/mcp/composio_connection_watcher.h"
#include "core/agent/agent_run_state.h"
#include "core/agent/run_prompt.h"
#include "core/agent/run_routing.h"
#include "core/geometry/geometry.h"
#include "core/llm/llm_result.h"
#include "core/settings/brain_route.h"
#include "core/skills/skill.h"
#include "core/tools/approved_action_sequence.h"
#include "core/tools/permission_refusal.h"
#include "core/tools/tool_call.h"
#include "core/tools/tool_definition.h"
#include "core/tools/tool_execution_result.h"

namespace kestro {

class ComposioToolMemory;
class LLMCallControl;
class PendingConnectionTaskStore;
class UnfinishedRunStore;
struct AgentRun;

class VoiceAgentRunner : public QObject {
  Q_OBJECT

 public:
  // One model step as handed to `llmStep`.
  using StepInput = LLMRequest;

  // The step cap and confirmation mode of a run.
  struct Policy {
    int stepCap = 8;             // clamped to 1...20 by each run
    bool alwaysConfirm = false;  // the user's always-confirm setting
    bool eager = false;          // the user's eager-actions setting
    friend bool operator==(const Policy&, const Policy&) = default;
  };

  // The result of one run, for its caller.
  struct Outcome {
    std::string summary;  // what to tell the user; "(cancelled)" for a stopped run
    bool success = false;
    double costUSD = 0;
    std::string outcome;  // lower_snake_case label: "finished", "failed", "busy", "cancelled", …
    std::optional<std::string> artifactURL;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // The user's answer to a confirmation question.
  enum class ConfirmationVerdict : std::uint8_t { approved, declined, noAnswer };

  using ReceiptDetail = std::map<std::string, std::string>;
  // One model call. The control is the run's: cancelling the run cancels it, and the call then
  // ends with the cancelled transport error.
  using LLMStep = std::function<QCoro::Task<LLMResult<LLMReply>>(StepInput, std::shared_ptr<LLMCallControl>)>;
  // One tool call, with the run's token; never fails (a failure is a result).
  using ExecuteTool = std::function<QCoro::Task<ToolExecutionResult>(ToolCall, CancellationToken)>;

  VoiceAgentRunner(LLMStep llmStep, ExecuteTool executeTool, Scheduler& scheduler,
                   const Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~VoiceAgentRunner() override;

  // ---- Providers, stores and sinks: replaceable between runs.

  // Every tool a run may offer, built-in ones first. Default: the catalog, then the MCP tools.
  std::function<QCoro::Task<std::vector<ToolDefinition>>()> toolsProvider;
  // Read when a run is prepared and at each gated call. Default: (8, false, false).
  std::function<Policy()> policyProvider;
  // The user's installed Shortcuts, the gate's allow-list for run_shortcut. Default: none.
  std::function<std::vector<std::string>()> availableShortcutsProvider;
  // The long-term memory block for a task. Default: "".
  std::function<QCoro::Task<std::string>(std::string task)> memoryProvider;
  std::function<std::optional<std::string>()> frontmostAppProvider;
  // The user's approximate location as one line.
  std::function<std::optional<std::string>()> locationProvider;
  // The title of the frontmost application's focused window.
  std::function<std::optional<std::string>()> focusedWindowTitleProvider;
  // The frontmost browser tab's address, answered within a short bound.
  std::function<QCoro::Task<std::optional<std::string>>()> browserTabProvider;
  // A summary of today's planned drafts, and how the prompt words it for an ask about today's
  // plan. Default: nothing, so no plan piece.
  std::function<std::optional<std::string>()> todayPlanProvider;
  TodayPlanPrompt todayPlanPrompt;
  // The skill catalog in force. Default: the shared catalog.
  std::function<std::vector<Skill>()> skillsProvider;
  // The labels of what a press would hit, for the gate: an element of the current accessibility
  // snapshot (AXController::label), and the element under a global point or its first labelled
  // ancestor (AXController::elementLabel). Default: none, so the gate decides without a label.
  std::function<std::optional<std::string>(long long snapshotID, long long elementIndex)> screenElementLabel;
  std::function<std::optional<std::string>(double x, double y)> labelAtPoint;
  // Replace those lookups when set (the point's only when it answers a label).
  std::function<std::optional<std::string>(long long snapshotID, long long elementIndex)> screenActLabelOverride;
  std::function<std::optional<std::string>(double x, double y)> pixelClickLabelOverride;
  // The MCP servers provisioned as the integration service: the gate reads only their tools as its
  // meta-tools. Default: none.
  std::function<std::unordered_set<std::string>()> integrationServerIDs;
  // Opens an app-connection sign-in page in the browser. Default: xdg-open.
  std::function<QCoro::Task<bool>(std::string url)> connectLinkOpener;
  // The integration service's domain: a sign-in link found in another tool's result is opened
  // only on it (or a subdomain). Default: the build's.
  std::string connectLinkDomain;
  // The integration service's connection-management call. Default: the registered tool.
  ComposioConnectionWatcher::Invoke invokeManageConnections;
  std::function<double()> connectWaitPollInterval;  // seconds; default 3 (negative or not finite: 3)
  std::function<double()> connectWaitMax;           // seconds; default 90
  // The task parked on a missing app connection. Null: the process's store.
  PendingConnectionTaskStore* pendingTaskStore = nullptr;
  std::function<void(std::string task, std::optional<std::string> toolkit)> onPendingConnection;
  // The run that stopped unfinished. Null: the process's store (in the user defaults).
  UnfinishedRunStore* unfinishedRunStore = nullptr;
  // Asks the user to approve a call the gate wants confirmed. Default: `noAnswer`. A handler that
  // has not answered after `confirmationTimeoutSeconds` counts as `noAnswer` (its late answer is
  // dropped), so a silent one cannot hold the runner busy.
  std::function<QCoro::Task<ConfirmationVerdict>(ToolCall, ToolDefinition, std::string summary)> confirmationHandler;
  double confirmationTimeoutSeconds = 30;
  // The one line that puts a call to the user. Default: the call's summary, with the label of what
  // a press or click would hit.
  std::function<std::string(const ToolCall& call, const ToolDefinition& def)> confirmationSummary;
  // Refuses screen and accessibility tools while a permission they need is missing. Default:
  // no refusal.
  std::function<std::optional<PermissionRefusal>(std::string_view toolName)> permissionPreflight;
  // Default: ReceiptLog::append.
  std::function<void(const std::string& kind, const ReceiptDetail& detail, bool success,
                     std::optional<std::string> errorMessage)>
      receiptSink;
  // Timing marks of a run, from any thread. Default: AskProfiler::mark.
  std::function<void(std::string_view label)> profilerMark;
  // The run's start line for the debug file. Default: DebugFileLog::append.
  std::function<void(std::string_view line)> debugLog;
  // The progress label; nothing clears it. Absent: nobody shows it.
  std::function<void(std::optional<std::string>)> onProgress;
  // Speaks a sentence into the live conversation; true when it was accepted.
  std::function<bool(std::string sentence)> narrationHandler;
  // Returns once the spoken narration has been heard; the run goes on after
  // `narrationSettleTimeoutSeconds` whatever it does (220 characters take about 15 s to say).
  // Whoever installs a hook that bounds its own wait sets this to that bound, so the two never
  // disagree.
  std::function<QCoro::Task<>()> narrationSettled;
  double narrationSettleTimeoutSeconds = 20;
  int busyWaitMaxTicks = 100;
  std::uint64_t busyWaitNanoseconds = 100'000'000;
  std::uint64_t retryDelayNanoseconds = 1'500'000'000;
  int maxTransientRetries = 3;
  ComposioToolMemory* composioMemory = nullptr;
  // What the user points at (text and maybe an image); the flag lets a recent circle count.
  std::function<QCoro::Task<std::optional<ScreenContext>>(bool allowRecalledCircle)> spatialContextProvider;
  // A screenshot for this ask, with a text describing it.
  std::function<QCoro::Task<std::optional<ScreenContext>>()> turnScreenshotProvider;
  std::function<void(Point point, std::optional<std::string> label)> onPointTag;
  // True while the pointer has just circled something or dwells on a spot.
  std::function<bool()> activeSpatialGesture;
  // The model of the current (or last) run, set from `modelRouteProvider` at routing.
  std::string modelName = "claude-haiku-4-5";
  // Default: ("claude-haiku-4-5", no effort).
  std::function<BrainRoute(std::string_view routeTask)> modelRouteProvider;
  // Dollars per run; 0 or less means no budget. Default: 0.
  std::function<double()> runBudgetUSDProvider;
  // One run's budget instead of the provider's; consumed by the next run.
  std::optional<double> nextRunBudgetOverrideUSD;
  // Whether a run may extend its step cap twice. Default: false.
  std::function<bool()> autoContinueProvider;
  // Takes (and clears) the screenshot a screen tool left for the next step.
  std::function<std::optional<std::string>()> pendingImageProvider;
  // The IANA zone of the turn's time ("" for the system's).
  std::string timeZoneId;

  // ---- Runs.

  // The one entry of a delegated run; never fails: every ending is an Outcome. `cancel` is the
  // caller's token: cancelling it stops the run where it checks, and the model or tool call in
  // flight.
  QCoro::Task<Outcome> run(std::string task, CancellationToken cancel = CancellationToken());
  // Forgets the conversation of earlier runs (a new live conversation began). A run in progress
  // goes on, but adds nothing to the history.
  void reset();

  bool isBusy() const { return isBusy_; }
  // Writes down the run in progress, its task and its progress so far, as the unfinished run a
  // later "continue" picks up (the program is quitting); false when no run is in progress.
  bool noteUnfinishedAtQuit();
  const std::vector<ChatTurn>& history() const { return history_; }
  std::int64_t runGeneration() const { return runGeneration_; }
  const CarriedRouting& carriedRouting() const { return carried_; }
  // A user-approved run of screen presses; reset when a run is admitted and by reset().
  ApprovedActionSequence& screenSequence() { return screenSequence_; }
  const std::optional<WallTime>& lastNarrationAt() const { return lastNarrationAt_; }

  // The block that resumes a task stalled on a missing app connection ("" when none is stalled or
  // the task is the stalled one).
  std::string pendingResumeContext(std::string_view currentTask);

  // The refusals of a run that never began.
  static Outcome emptyTaskOutcome();
  static Outcome busyOutcome();
  static Outcome cancelledOutcome();

 private:
  friend class AgentRunLoop;
  friend struct VoiceAgentRunnerProbe;  // tests

  using Self = QPointer<VoiceAgentRunner>;

  static QCoro::Task<Outcome> runTask(Self self, std::string task, CancellationToken cancel);
  static QCoro::Task<Outcome> prepareAndSend(Self self, std::shared_ptr<AgentRun> run);
  static QCoro::Task<std::optional<Outcome>> showArtifactFastPath(Self self, std::shared_ptr<AgentRun> run);
  static QCoro::Task<std::optional<Outcome>> bareOpenFastPath(Self self, std::shared_ptr<AgentRun> run);
  static QCoro::Task<std::optional<Outcome>> fastOpen(Self self, std::shared_ptr<AgentRun> run, ToolCall call,
                                                      ToolDefinition definition, std::string progress,
                                                      std::string receiptOutcome, std::string summary);

  // ---- The stages the run loop shares (AgentRunLoop).

  // One model step with transient retry: the reply, or the last error; the cancelled transport
  // error when the run was cancelled (or the runner is gone).
  static QCoro::Task<LLMResult<LLMReply>> attemptLLMStep(Self self, std::shared_ptr<AgentRun> run, StepInput input);
  // Marks the start of model step `stepIndex`: its time, its progress ticker (the previous one
  // stops), a fresh first-delta latch, the "llm-sent" mark.
  void beginStep(AgentRun& run, int stepIndex, bool stepHasImage);
  // The StepInput of a step of this run: the run's tools, contexts, system prompt, model and
  // effort, the output limit of the model, and the first-delta mark on streamed text.
  StepInput stepInput(const AgentRun& run, std::string userMessage, std::string turnContext,
                      std::optional<std::string> image, LLMToolChoice toolChoice) const;
  // Appends the run's exchange to the history (with progress notes when it failed after doing
  // work), unless a reset came in between; answers the text stored as the answer.
  std::string persistRunHistory(const AgentRun& run, std::string_view stored, bool success);
  // A "voice_agent_tool" receipt.
  void stepReceipt(std::string_view tool, std::string_view outcome, bool success,
                   std::optional<std::string> errorMessage);
  // The run's "voice_agent_run" receipt with the state's totals and `steps`.
  void runReceipt(const AgentRun& run, std::string_view label, int steps, std::optional<std::string> errorMessage);
  void showProgress(std::optional<std::string> label);
  PendingConnectionTaskStore& pendingTasks();
  UnfinishedRunStore& unfinishedRuns();
  Scheduler& scheduler() { return scheduler_; }
  const Clock& clock() const { return clock_; }
  const ExecuteTool& executeTool() const { return executeTool_; }
  std::optional<WallTime>& lastNarration() { return lastNarrationAt_; }

  // The clean-ups of every return after admission: the hold-on sentence and the ticker stop, the
  // progress label clears, the runner is free again.
  void endRun(AgentRun& run);
  void startHoldOnNarration(AgentRun& run);

  LLMStep llmStep_;
  ExecuteTool executeTool_;
  Scheduler& scheduler_;
  const Clock& clock_;
  bool isBusy_ = false;
  std::weak_ptr<AgentRun> currentRun_;
  std::int64_t runGeneration_ = 0;
  std::vector<ChatTurn> history_;
  ApprovedActionSequence screenSequence_;
  std::optional<WallTime> lastNarrationAt_;
  CarriedRouting carried_;
};

}  // namespace kestro
