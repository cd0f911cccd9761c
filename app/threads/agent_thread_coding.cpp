// Coding runs: the external coding agent in a project folder, as a thread.

#include <algorithm>

#include "app/threads/agent_thread_manager.h"
#include "app/threads/run_control.h"
#include "app/workspace/coding_agent_engine.h"
#include "core/intents/task_title.h"
#include "core/text/text.h"
#include "core/threads/workspace_manager.h"

namespace kestro {

std::optional<AgentThread> AgentThreadManager::startCodingRun(const std::string& prompt,
                                                              std::optional<std::string> title,
                                                              std::optional<std::string> project) {
  const std::string trimmed = text::trimmed(prompt);
  if (trimmed.empty() || !settingsProvider) return std::nullopt;
  const BackgroundSettings settings = settingsProvider();
  if (dailyVerdict(settings.dailyBudgetUSD).isCapped()) return std::nullopt;

  AgentThread thread = newRecord(title && !title->empty() ? *title : TaskTitle::derive(trimmed, 60),
                                 AgentThread::Status::running, CodingAgent::startLabel, false);
  const std::string id = thread.id;
  threads_.push_back(thread);
  histories_[id] = {};
  codingThreads_.insert(id);
  emit threadsChanged();
  const double budget = std::clamp(settings.codingBuildBudgetUSD, CodingAgent::minBudgetUSD, CodingAgent::maxBudgetUSD);
  std::shared_ptr<RunControl> control = newControl(id);
  QCoro::connect(runCoding(id, trimmed, std::move(project), budget, control), this, [] {});
  return thread;
}

QCoro::Task<> AgentThreadManager::runCoding(std::string id, std::string prompt, std::optional<std::string> project,
                                            double budget, std::shared_ptr<RunControl> control) {
  std::shared_ptr<bool> alive = alive_;
  const std::optional<std::string> key = co_await codingAPIKeyProvider();
  if (!*alive) co_return;
  if (!key || text::trimmed(*key).empty()) {
    finishCodingRun(id, control, {CodingAgent::RunOutcome::Status::failed, CodingAgent::noKeyText, 0, 0}, std::nullopt);
    co_return;
  }
  const std::string name = project ? *project : TaskTitle::derive(prompt, 60);
  WorkspaceManager::Result<std::filesystem::path> folder = WorkspaceManager::projectDirectory(name, projectsRoot());
  if (!folder) {
    finishCodingRun(id, control, {CodingAgent::RunOutcome::Status::failed, folder.error().description(), 0, 0},
                    std::nullopt);
    co_return;
  }
  // Labels never overwrite a thread that was cancelled or has ended.
  auto onProgress = [this, alive, id](std::string label) {
    if (!*alive) return;
    const AgentThread* thread = record(id);
    if (thread != nullptr && thread->status == AgentThread::Status::running) updateProgress(id, std::move(label));
  };
  const CodingAgent::RunOutcome outcome = co_await codingEngine(prompt, *folder, *key, budget, onProgress, control->token);
  if (!*alive) co_return;
  finishCodingRun(id, control, outcome, *folder);
}

void AgentThreadManager::finishCodingRun(const std::string& id, const std::shared_ptr<RunControl>& control,
                                         const CodingAgent::RunOutcome& outcome,
                                         const std::optional<std::filesystem::path>& projectDir) {
  codingThreads_.erase(id);
  const bool current = isCurrent(id, control);
  if (current) updateLiveStats(id, outcome.costUSD, outcome.turns);
  using Status = CodingAgent::RunOutcome::Status;
  const AgentThread::Status status = outcome.status == Status::finished  ? AgentThread::Status::finished
                                     : outcome.status == Status::stopped ? AgentThread::Status::stopped
                                                                         : AgentThread::Status::failed;
  const bool finished = outcome.status == Status::finished;
  receiptSink("coding_run",
              {{"task", id},
               {"outcome", std::string(rawValue(status))},
               {"turns", std::to_string(outcome.turns)},
               {"cost_usd", text::fixedDecimals(outcome.costUSD, 4)},
               {"project", projectDir ? projectDir->filename().string() : std::string()}},
              finished, finished ? std::nullopt : std::optional<std::string>(outcome.resultText));
  book(id, outcome.costUSD);
  std::optional<std::string> artifact;
  if (status != AgentThread::Status::failed && projectDir) artifact = CodingAgentEngine::artifact(*projectDir);
  if (current) finish(id, status, outcome.resultText, std::move(artifact));
}

}  // namespace kestro
