#pragma once
// The one owner of background threads. It turns a request to do something in the background into
// an AgentThread record, starts it at once or queues it behind 10 running ones, runs its work as
// a task on the main thread, and carries the user's controls: pause, resume, cancel, retry and a
// follow-up to an ended thread. Three kinds of work run as threads:
// - background agent runs: a model-and-tool loop of their own, within a step cap, a per-run and a
//   daily budget, output and repetition limits;
// - screen watches (at most 3, no running slot): a screenshot and a small model's verdict at an
//   interval until a described moment is seen;
// - coding runs: the external coding agent in a project folder.
// When a thread ends, its completion handler and (unless it is silent) `onThreadFinished` are told
// and the next queued thread starts.
//
// Main thread only. Every run has a CancellationToken: cancel() ends its sleeps at once, aborts
// its model call (its LLMCallControl), reaches its tool call and kills its coding agent. Sleeps
// run on the Scheduler. The services default to the real ones (background_services.h); until the
// application installs `settingsProvider` a started thread ends at once with "No LLM settings
// available." and the model and tool services report that they are not connected.

#include <QObject>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/base/cancellation_token.h"
#include "app/threads/background_services.h"
#include "core/threads/agent_thread.h"
#include "core/threads/background_run.h"
#include "core/threads/screen_watch_run.h"

namespace kestro {

class Clock;
class ComposioToolMemory;
class Scheduler;

class AgentThreadManager final : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxRunning = 10;
  static constexpr const char* noSettingsText = "No LLM settings available.";
  static constexpr const char* retryInstruction =
      "That attempt failed. Try again, and work around whatever caused the failure.";

  AgentThreadManager(Scheduler& scheduler, const Clock& clock, QObject* parent = nullptr);
  ~AgentThreadManager() override;
  // The process-wide manager, made on first use (Qt timers, the system clock).
  static AgentThreadManager& shared();

  // Every thread of this process, in creation order.
  const std::vector<AgentThread>& threads() const { return threads_; }
  std::optional<AgentThread> thread(const std::string& id) const;

  // Nothing for a blank prompt. The title is used as given when not empty, else derived.
  std::optional<AgentThread> start(const std::string& prompt, std::optional<std::string> title, AgentRunPolicy policy,
                                   bool notifyOnFinish = true,
                                   std::function<void(const AgentThread&)> onComplete = nullptr);
  // Continues an ended thread with a new instruction; false for an unknown, unended thread or a
  // blank follow-up.
  bool resume(const std::string& id, const std::string& followup);
  // Continues a failed thread with the fixed retry instruction.
  bool retry(const std::string& id);
  void pause(const std::string& id);
  void resumePaused(const std::string& id);
  void cancel(const std::string& id);
  std::string summaryList() const { return AgentThreads::summaryList(threads_); }

  // Nothing for a blank condition, with 3 watches running, without settings or when today's
  // budget is used up. The interval is clamped to 10–600 seconds.
  std::optional<AgentThread> startScreenWatch(const std::string& condition, std::optional<Rect> region,
                                              int intervalSeconds, std::optional<std::string> title);
  // Nothing for a blank prompt, without settings or when today's budget is used up.
  std::optional<AgentThread> startCodingRun(const std::string& prompt, std::optional<std::string> title,
                                            std::optional<std::string> project);

  // ---- Installed by the application at launch
  std::function<BackgroundSettings()> settingsProvider;
  std::function<void(const AgentThread&)> onThreadFinished;
  // The model step, the screen checker and the coding key through the application's service.
  void useLLMService(LLMCompletionService& service);

  // ---- Services (real by default)
  BackgroundServices::LLMStep llmStep;
  BackgroundServices::ToolExecutor executeTool;
  BackgroundServices::ToolsProvider toolsProvider;
  BackgroundServices::ReceiptSink receiptSink;
  BackgroundServices::SpendSink spendSink;
  BackgroundServices::DailyVerdictProvider dailyVerdictProvider;
  BackgroundServices::CodingEngine codingEngine;
  BackgroundServices::CodingKeyProvider codingAPIKeyProvider;
  BackgroundServices::WatchCapture watchCapture;
  BackgroundServices::WatchEvaluate watchEvaluate;
  BackgroundServices::MemoryBlock memoryBlock;
  std::function<bool()> memoryInjectionEnabled;
  std::function<std::string(const std::string& prompt)> skillBlock;
  // The MCP servers of the integration service, whose tools alone are its meta-tools.
  std::function<std::unordered_set<std::string>()> integrationServerIDs;
  ComposioToolMemory* composioMemory;  // the shared one by default
  std::function<void()> saveComposioKnowledge;
  std::string timeZone;                // of the guidance's clock; empty: the system's
  std::function<std::filesystem::path()> projectsRoot;

  double retryDelaySeconds = 1.5;
  int maxTransientRetries = 3;
  // The model of the latest background run.
  std::string modelName = BackgroundRun::defaultModel;

 signals:
  void threadsChanged();

 private:
  struct RunControl;
  struct LoopRun;

  AgentThread* record(const std::string& id);
  int activeCount() const;
  AgentThread newRecord(std::string title, AgentThread::Status status, std::string progress, bool pausable);
  std::string newID() const;
  void touch(AgentThread& thread);
  void run(const std::string& id, const std::string& prompt);
  void pumpQueue();
  void finish(const std::string& id, AgentThread::Status status, std::string result,
              std::optional<std::string> artifact);
  void updateLiveStats(const std::string& id, double cost, std::int64_t steps);
  void updateProgress(const std::string& id, std::string label);
  std::shared_ptr<RunControl> newControl(const std::string& id);
  void dropControl(const std::string& id, const std::shared_ptr<RunControl>& control);
  QCoro::Task<bool> sleep(std::shared_ptr<RunControl> control, double seconds);
  QCoro::Task<> waitWhilePaused(std::string id, std::shared_ptr<RunControl> control);
  SpendVerdict dailyVerdict(double cap) const;
  void book(const std::string& id, double dollars);

  QCoro::Task<> runToolLoop(std::string id, std::string prompt, std::vector<ChatTurn> priorHistory,
                            BackgroundSettings settings, std::shared_ptr<RunControl> control);
  QCoro::Task<bool> runBatch(LoopRun& run, const std::vector<ToolCall>& calls, std::vector<std::string>& texts);
  void endLoop(LoopRun& run, BackgroundRun::Outcome outcome, std::string result, std::optional<std::string> artifact,
               std::optional<std::string> error);
  bool isCurrent(const std::string& id, const std::shared_ptr<RunControl>& control) const;
  void endLoopCancelled(LoopRun& run);

  QCoro::Task<> runWatchLoop(std::string id, std::string condition, std::optional<Rect> region, int intervalSeconds,
                             BackgroundSettings settings, std::shared_ptr<RunControl> control);
  void endWatch(const std::string& id, const std::shared_ptr<RunControl>& control, const ScreenWatchRun::Ending& ending);

  QCoro::Task<> runCoding(std::string id, std::string prompt, std::optional<std::string> project, double budget,
                          std::shared_ptr<RunControl> control);
  void finishCodingRun(const std::string& id, const std::shared_ptr<RunControl>& control,
                       const CodingAgent::RunOutcome& outcome, const std::optional<std::filesystem::path>& projectDir);

  Scheduler& scheduler_;
  const Clock& clock_;
  std::vector<AgentThread> threads_;
  std::map<std::string, std::vector<ChatTurn>> histories_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::set<std::string> pauseRequested_;
  std::map<std::string, AgentRunPolicy> policies_;
  std::set<std::string> silentThreads_;
  std::map<std::string, std::function<void(const AgentThread&)>> completionHandlers_;
  std::set<std::string> codingThreads_;
  std::set<std::string> watchThreads_;
  std::map<std::string, std::shared_ptr<RunControl>> tasks_;
  // The cost so far of each run that has not booked it yet.
  std::map<std::string, double> unbooked_;
  std::shared_ptr<bool> alive_;
};

}  // namespace kestro
