/*
 * Keeps the list of background threads and moves each one through queued, running, paused and
 * ended. start() and resume() either hand a thread to run(), which launches its coroutine, or put
 * it in queue_. A thread leaves through finish() or cancel(), and both end in pumpQueue() so that
 * a freed slot is used at once. The maps keyed by thread id hold what the record itself does not:
 * history, policy, handler, unbooked cost and the RunControl through which a suspended coroutine
 * is woken or cancelled. Changes to a record are followed by threadsChanged.
 */
#include "app/threads/agent_thread_manager.h"
#include "app/threads/run_control.h"

#include <QUuid>

#include "app/base/clock.h"
#include "app/base/scheduler.h"
#include "app/llm/llm_call_control.h"
#include "app/mcp/composio_knowledge.h"
#include "app/memory/memory_feature_flags.h"
#include "app/voice/completion.h"
#include "core/intents/task_title.h"
#include "core/mcp/composio_tool_memory.h"
#include "core/skills/skill_router.h"
#include "core/text/text.h"
#include "core/threads/workspace_manager.h"

namespace kestro {

namespace {

LLMResult<LLMReply> notConnected() {
  return LLMCompletionError::decode("The background model isn't connected yet.");
}

}  // namespace

// The model step, tool executor and watch checker start as stand-alone answers that return an
// error value, so a run without a connection gets an ordinary failed result. settingsProvider
// stays empty here, which run() turns into a failed thread.
AgentThreadManager::AgentThreadManager(Scheduler& scheduler, const Clock& clock, QObject* parent)
    : QObject(parent), scheduler_(scheduler), clock_(clock), alive_(std::make_shared<bool>(true)) {
  llmStep = [](BackgroundSettings, BackgroundStep, std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<LLMReply>> {
    co_return notConnected();
  };
  executeTool = [](ToolCall call, ToolCallContext) -> QCoro::Task<ToolExecutionResult> {
    co_return ToolExecutionResult::failed(std::move(call), "Tools aren't connected to background tasks yet.");
  };
  watchEvaluate = [](BackgroundSettings, std::string, QByteArray,
                     std::shared_ptr<LLMCallControl>) -> QCoro::Task<LLMResult<WatchAnswer>> {
    co_return LLMCompletionError::decode("The background model isn't connected yet.");
  };
  codingAPIKeyProvider = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
  toolsProvider = BackgroundServices::defaultTools();
  receiptSink = BackgroundServices::receiptLog();
  spendSink = BackgroundServices::spendLedger();
  dailyVerdictProvider = BackgroundServices::ledgerVerdict();
  codingEngine = BackgroundServices::codingAgent();
  watchCapture = BackgroundServices::screenCapture();
  memoryBlock = BackgroundServices::memoryDatabase();
  memoryInjectionEnabled = [] { return MemoryFeatureFlags::injectionEnabled(); };
  skillBlock = [](const std::string& prompt) { return SkillRouter::injection(prompt, std::nullopt, 2); };
  composioMemory = &ComposioKnowledge::memory();
  saveComposioKnowledge = [] { ComposioKnowledge::save(); };
  projectsRoot = [] { return WorkspaceManager::projectsRoot(); };
}

AgentThreadManager::~AgentThreadManager() {
  *alive_ = false;
  // alive_ is already false at this point, because cancelling wakes suspended coroutines and they
  // test that flag before they touch members of the manager.
  for (auto& [id, control] : tasks_) control->token.cancel();
}

AgentThreadManager& AgentThreadManager::shared() {
  // The manager keeps a reference to the scheduler, so the scheduler is static too and is
  // constructed first.
  static QtScheduler scheduler;
  static AgentThreadManager* manager = new AgentThreadManager(scheduler, Clock::system());
  return *manager;
}

// Replaces the three defaults that need the completion service. executeTool is not among them and
// has to be assigned separately.
void AgentThreadManager::useLLMService(LLMCompletionService& service) {
  llmStep = BackgroundServices::modelStep(service);
  watchEvaluate = BackgroundServices::watchChecker(service);
  codingAPIKeyProvider = BackgroundServices::claudeKey(service);
}

// ---- Records ------------------------------------------------------------------------------------

AgentThread* AgentThreadManager::record(const std::string& id) {
  // The pointer goes into threads_, so it is valid only until a thread is added. Code that calls
  // out to handlers must copy the record first, as finish() does.
  for (AgentThread& thread : threads_)
    if (thread.id == id) return &thread;
  return nullptr;
}

std::optional<AgentThread> AgentThreadManager::thread(const std::string& id) const {
  for (const AgentThread& thread : threads_)
    if (thread.id == id) return thread;
  return std::nullopt;
}

int AgentThreadManager::activeCount() const {
  int count = 0;
  // Watches are left out by id, so three watches and nine runs count as 9 and a tenth run still
  // starts.
  for (const AgentThread& thread : threads_)
    if (thread.isActive() && !watchThreads_.contains(thread.id)) ++count;
  return count;
}

std::string AgentThreadManager::newID() const {
  // Draws again until no existing thread has the id, since the id is the key of every map here and
  // a duplicate would mix two threads' state.
  for (;;) {
    std::string id = AgentThreads::makeID(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    bool taken = false;
    for (const AgentThread& thread : threads_) taken = taken || thread.id == id;
    if (!taken) return id;
  }
}

AgentThread AgentThreadManager::newRecord(std::string title, AgentThread::Status status, std::string progress,
                                          bool pausable) {
  AgentThread thread;
  thread.id = newID();
  thread.title = std::move(title);
  thread.status = status;
  thread.createdAt = clock_.now();
  thread.updatedAt = thread.createdAt;
  thread.progress = std::move(progress);
  thread.isPausable = pausable;
  return thread;
}

void AgentThreadManager::touch(AgentThread& thread) { thread.updatedAt = clock_.now(); }

void AgentThreadManager::updateLiveStats(const std::string& id, double cost, std::int64_t steps) {
  AgentThread* thread = record(id);
  if (thread == nullptr) return;
  // cost is the run's total so far, not an increment, so it replaces the earlier figure here and
  // in unbooked_.
  thread->costUSD = cost;
  thread->stepCount = steps;
  // Counted by today's verdict until the run books it.
  unbooked_[id] = cost;
  touch(*thread);
  emit threadsChanged();
}

void AgentThreadManager::updateProgress(const std::string& id, std::string label) {
  AgentThread* thread = record(id);
  if (thread == nullptr) return;
  thread->progress = std::move(label);
  touch(*thread);
  emit threadsChanged();
}

// ---- Money ----------------------------------------------------------------------------------------

SpendVerdict AgentThreadManager::dailyVerdict(double cap) const {
  // Runs still in progress count against the cap too: with 0.30 and 0.45 unbooked, the provider is
  // given 0.75 on top of what it knows itself. Without a provider there is no limit.
  double unbooked = 0;
  for (const auto& [id, dollars] : unbooked_) unbooked += dollars;
  return dailyVerdictProvider ? dailyVerdictProvider(cap, unbooked) : SpendVerdict::ok();
}

void AgentThreadManager::book(const std::string& id, double dollars) {
  // The live figure goes before the amount is handed to the sink, otherwise the same dollars would
  // count twice in the next daily verdict. A run that cost nothing is not passed on.
  unbooked_.erase(id);
  if (dollars > 0 && spendSink) spendSink(dollars);
}

// ---- Tasks, sleeps and pauses ---------------------------------------------------------------------

std::shared_ptr<AgentThreadManager::RunControl> AgentThreadManager::newControl(const std::string& id) {
  auto control = std::make_shared<RunControl>();
  // The token belongs to the control and stores this callback, so a shared pointer in the capture
  // would be a cycle that keeps the control alive for good.
  std::weak_ptr<RunControl> weak = control;
  control->token.onCancel([weak] {
    std::shared_ptr<RunControl> held = weak.lock();
    if (!held) return;
    if (held->call) held->call->cancel();
    // wake is emptied before it is called, so it fires once and a coroutine that continues inside
    // the call can install a new one.
    if (auto wake = std::exchange(held->wake, nullptr)) wake();
  });
  tasks_[id] = control;
  return control;
}

bool AgentThreadManager::isCurrent(const std::string& id, const std::shared_ptr<RunControl>& control) const {
  // A cancelled run has no entry any more; a continued one has a newer entry that is not its own.
  const auto it = tasks_.find(id);
  // The answer is false only when another control is registered under the id, which means the
  // thread has been continued since.
  return it == tasks_.end() || it->second == control;
}

void AgentThreadManager::dropControl(const std::string& id, const std::shared_ptr<RunControl>& control) {
  const auto it = tasks_.find(id);
  // The pointers are compared so that an old run which ends late cannot remove the control of the
  // run that followed it.
  if (it != tasks_.end() && it->second == control) tasks_.erase(it);
}

QCoro::Task<bool> AgentThreadManager::sleep(std::shared_ptr<RunControl> control, double seconds) {
  // A token cancelled earlier has already run its callback, so a wake installed now would not be
  // called by it and the sleep would last its full time.
  if (control->token.isCancelled()) co_return false;
  Completion<bool> done;
  ScheduledWork work = scheduler_.after(seconds, [done]() mutable { done.complete(true); });
  control->wake = [done]() mutable { done.complete(false); };
  // The timer completes this with true and a cancellation with false, whichever comes first. The
  // code after it uses only the coroutine's own control and work, not the manager, which may be
  // gone by then.
  const bool slept = co_await done;
  control->wake = nullptr;
  work.cancel();
  co_return slept;
}

QCoro::Task<> AgentThreadManager::waitWhilePaused(std::string id, std::shared_ptr<RunControl> control) {
  std::shared_ptr<bool> alive = alive_;
  // alive is tested first because pauseRequested_ is a member of the manager. The loop tests again
  // after each wake, so a run that was paused anew in the meantime goes back to waiting.
  while (*alive && pauseRequested_.contains(id) && !control->token.isCancelled()) {
    // Woken by resumePaused or cancel; no polling.
    Completion<bool> resumed;
    control->wake = [resumed]() mutable { resumed.complete(true); };
    co_await resumed;
    control->wake = nullptr;
  }
}

// ---- Lifecycle ------------------------------------------------------------------------------------

std::optional<AgentThread> AgentThreadManager::start(const std::string& prompt, std::optional<std::string> title,
                                                     AgentRunPolicy policy, bool notifyOnFinish,
                                                     std::function<void(const AgentThread&)> onComplete) {
  const std::string trimmed = text::trimmed(prompt);
  if (trimmed.empty()) return std::nullopt;
  // Decided before the record is added, or the new thread would count itself. With 9 active it
  // runs, with 10 it is queued.
  const bool runsNow = activeCount() < maxRunning;
  AgentThread thread = newRecord(title && !title->empty() ? *title : TaskTitle::derive(trimmed, 60),
                                 runsNow ? AgentThread::Status::running : AgentThread::Status::queued,
                                 runsNow ? "Starting\u2026" : "Queued", true);
  thread.isSilent = !notifyOnFinish;
  const std::string id = thread.id;
  threads_.push_back(thread);
  // The maps are filled before run(), which can reach finish() within this call and then looks up
  // the handler and the silent mark.
  histories_[id] = {};
  policies_[id] = policy;
  if (!notifyOnFinish) silentThreads_.insert(id);
  if (onComplete) completionHandlers_[id] = std::move(onComplete);
  emit threadsChanged();
  if (runsNow) run(id, trimmed);
  else queue_.emplace_back(id, trimmed);
  // This copy was made before run(), so it still says running when the record has already failed
  // for lack of settings. Ask thread() for the current state.
  return thread;
}

void AgentThreadManager::run(const std::string& id, const std::string& prompt) {
  std::vector<ChatTurn> history = histories_.contains(id) ? histories_[id] : std::vector<ChatTurn>{};
  if (!settingsProvider) {
    finish(id, AgentThread::Status::failed, noSettingsText, std::nullopt);
    return;
  }
  const BackgroundSettings settings = settingsProvider();
  // An earlier run of the same thread is cancelled while its control is still registered, because
  // newControl() overwrites the entry without cancelling it.
  if (auto it = tasks_.find(id); it != tasks_.end()) it->second->token.cancel();
  std::shared_ptr<RunControl> control = newControl(id);
  QCoro::connect(runToolLoop(id, prompt, std::move(history), settings, control), this, [] {});
}

void AgentThreadManager::pumpQueue() {
  // The count is taken anew on each pass. A run that fails at once frees its slot and the next
  // entry gets it.
  while (activeCount() < maxRunning && !queue_.empty()) {
    // Copied, not referenced, since the entry is popped before use. Popping first also matters
    // because run() may call finish(), which enters pumpQueue() again.
    auto [id, prompt] = queue_.front();
    queue_.pop_front();
    AgentThread* thread = record(id);
    if (thread == nullptr || thread->status != AgentThread::Status::queued) continue;
    // The status has to change before the next pass, as activeCount() reads it to see that the
    // slot is taken.
    thread->status = AgentThread::Status::running;
    thread->progress = "Starting\u2026";
    touch(*thread);
    emit threadsChanged();
    run(id, prompt);
  }
}

void AgentThreadManager::pause(const std::string& id) {
  if (codingThreads_.contains(id) || watchThreads_.contains(id)) return;
  AgentThread* thread = record(id);
  if (thread == nullptr || thread->status != AgentThread::Status::running) return;
  // Only a request: nothing is interrupted. The step in progress completes, and the run stops when
  // it reaches waitWhilePaused().
  pauseRequested_.insert(id);
  thread->status = AgentThread::Status::paused;
  thread->progress = "Paused";
  touch(*thread);
  emit threadsChanged();
}

void AgentThreadManager::resumePaused(const std::string& id) {
  AgentThread* thread = record(id);
  if (thread == nullptr || thread->status != AgentThread::Status::paused) return;
  // Removed before the wake below, because waitWhilePaused() checks this set again and would
  // otherwise wait once more.
  pauseRequested_.erase(id);
  thread->status = AgentThread::Status::running;
  thread->progress = "Resuming\u2026";
  touch(*thread);
  emit threadsChanged();
  if (auto it = tasks_.find(id); it != tasks_.end())
    if (auto wake = std::exchange(it->second->wake, nullptr)) wake();
}

void AgentThreadManager::cancel(const std::string& id) {
  pauseRequested_.erase(id);
  if (auto it = tasks_.find(id); it != tasks_.end()) {
    // The local pointer keeps the control alive through its callbacks once the map entry is gone.
    std::shared_ptr<RunControl> control = it->second;
    tasks_.erase(it);
    control->token.cancel();
  }
  std::erase_if(queue_, [&](const auto& entry) { return entry.first == id; });
  AgentThread* thread = record(id);
  if (thread != nullptr && !thread->hasEnded()) {
    // This status is what makes a later finish() for the same thread leave the record as it is and
    // call no handler. A thread that has already ended keeps its status.
    thread->status = AgentThread::Status::cancelled;
    thread->progress.reset();
    touch(*thread);
    emit threadsChanged();
  }
  pumpQueue();
}

void AgentThreadManager::finish(const std::string& id, AgentThread::Status status, std::string result,
                                std::optional<std::string> artifact) {
  tasks_.erase(id);
  pauseRequested_.erase(id);
  AgentThread* thread = record(id);
  if (thread == nullptr || thread->status == AgentThread::Status::cancelled) {
    silentThreads_.erase(id);
    completionHandlers_.erase(id);
    pumpQueue();
    return;
  }
  thread->status = status;
  thread->result = std::move(result);
  thread->artifactURL = std::move(artifact);
  thread->progress.reset();
  touch(*thread);
  // Handlers get a copy because they may start new threads, and growing threads_ would invalidate
  // the pointer.
  const AgentThread copy = *thread;
  emit threadsChanged();
  if (auto handler = completionHandlers_.find(id); handler != completionHandlers_.end()) {
    // Taken out of the map before the call, so the handler runs at most once even if it calls back
    // into the manager. Silence applies to onThreadFinished only, not to this handler.
    auto call = std::move(handler->second);
    completionHandlers_.erase(handler);
    if (call) call(copy);
  }
  if (!silentThreads_.contains(id) && onThreadFinished) onThreadFinished(copy);
  silentThreads_.erase(id);
  completionHandlers_.erase(id);
  pumpQueue();
}

bool AgentThreadManager::resume(const std::string& id, const std::string& followup) {
  AgentThread* thread = record(id);
  if (thread == nullptr || !thread->hasEnded()) return false;
  const std::string trimmed = text::trimmed(followup);
  if (trimmed.empty()) return false;
  touch(*thread);
  thread->costUSD = 0;
  thread->stepCount = 0;
  thread->isSilent = false;
  // A follow-up is announced even if the first run was silent. The policy given to start() is left
  // in place.
  silentThreads_.erase(id);
  thread->result.clear();
  thread->artifactURL.reset();
  // The thread still has its ended status here, so it does not count itself against the limit.
  const bool runsNow = activeCount() < maxRunning;
  thread->status = runsNow ? AgentThread::Status::running : AgentThread::Status::queued;
  thread->progress = runsNow ? "Starting\u2026" : "Queued";
  emit threadsChanged();
  if (runsNow) run(id, trimmed);
  else queue_.emplace_back(id, trimmed);
  return true;
}

bool AgentThreadManager::retry(const std::string& id) {
  const AgentThread* thread = record(id);
  if (thread == nullptr || thread->status != AgentThread::Status::failed) return false;
  return resume(id, retryInstruction);
}

}  // namespace kestro
