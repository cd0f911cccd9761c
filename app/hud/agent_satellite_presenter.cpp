/*
 * Connects agent work with its satellites in both directions. Background threads are read from
 * their source and passed on whole at each change, while foreground runs are kept here as threads
 * made up for display and passed on at their start, progress and end. Button presses come back
 * through callbacks set on the controller, and the "fg-" prefix of an id decides whether a press
 * may reach the thread source. An ended foreground run is dropped from the map, so later reports
 * for it do nothing.
 */
#include "app/hud/agent_satellite_presenter.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>

#include "app/hud/agent_satellite_controller.h"
#include "core/text/text.h"
#include "platform/file_types.h"
#include "platform/workspace.h"

namespace kestro {

// The callbacks live in the controller and may outlast this object, so those that need it hold a
// QPointer and check it on each press. The thread source is captured by plain reference and must
// outlive any press.
AgentSatellitePresenter::AgentSatellitePresenter(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {
  AgentSatelliteController& sat = s_.satellites;
  AgentThreadSource& threads = s_.threads;
  // A foreground run can't be paused, so a press for one is dropped here.
  sat.onPause = [&threads](const std::string& id) {
    if (!isForeground(id)) threads.pause(id);
  };
  sat.onResume = [&threads](const std::string& id) {
    if (!isForeground(id)) threads.resumePaused(id);
  };
  QPointer<AgentSatellitePresenter> self(this);
  sat.onCancel = [self, &threads](const std::string& id) {
    if (!isForeground(id)) {
      threads.cancel(id);
    } else if (self && self->onForegroundCancel) {
      self->onForegroundCancel(id);
    }
  };
  sat.onOpen = [self](const AgentThread& thread) {
    if (!self || !thread.artifactURL) return;
    const OpenRule::Verdict verdict = platform::judgeOpen(*thread.artifactURL, self->s_.places);
    if (verdict.address) {
      platform::Workspace& workspace = self->s_.workspace;
      // Starts the opening without waiting for it; whether it worked is ignored.
      QCoro::connect(workspace.openURL(*verdict.address), &workspace, [](bool) {});
    } else if (self->s_.tell) {
      self->s_.tell(verdict.refusal);
    }
  };
  sat.onFollowUp = [self](const AgentThread& thread) {
    if (self && self->s_.startConversation) self->s_.startConversation(followUpSeed(thread));
  };
  sat.onRetry = [self, &threads](const AgentThread& thread) {
    // The retry call is skipped for a foreground run. That case and a retry that didn't start both
    // fall through to a new conversation seeded with the task.
    if (!isForeground(thread.id) && threads.retry(thread.id)) return;
    if (self && self->s_.startConversation) self->s_.startConversation(retrySeed(thread));
  };
  // Queued, so forward() runs from the event loop after the emitter has returned, and reads the
  // list as it stands by then.
  connect(&threads, &AgentThreadSource::threadsChanged, this, &AgentSatellitePresenter::forward, Qt::QueuedConnection);
  // Shows the threads that existed before the connection was made.
  forward();
}

void AgentSatellitePresenter::forward() {
  // The whole list is sent each time, and a thread that has vanished from it is not withdrawn
  // here.
  for (const AgentThread& t : s_.threads.threads())
    if (!t.isSilent) s_.satellites.upsert(t);
}

void AgentSatellitePresenter::beginForegroundTracking(const std::string& id, const std::string& title,
                                                      const std::optional<std::string>& progress) {
  AgentThread t;
  t.id = id;
  t.title = title;
  t.status = AgentThread::Status::running;
  t.createdAt = t.updatedAt = s_.now();
  // An empty text counts as no progress, so the satellite starts with the working text in both
  // cases.
  t.progress = progress && !progress->empty() ? *progress : std::string(kWorkingText);
  t.isSilent = false;
  t.isPausable = false;
  foregroundThreads_[id] = t;
  s_.satellites.upsert(t);
}

void AgentSatellitePresenter::updateForegroundProgress(const std::string& id, const std::string& progress) {
  const auto it = foregroundThreads_.find(id);
  if (it == foregroundThreads_.end()) return;
  it->second.progress = progress;
  it->second.updatedAt = s_.now();
  s_.satellites.upsert(it->second);
}

void AgentSatellitePresenter::finishForegroundTracking(const std::string& id, const ForegroundOutcome& outcome) {
  const auto it = foregroundThreads_.find(id);
  if (it == foregroundThreads_.end()) return;
  // Copied because the erase below invalidates the iterator, and the ended thread is still to be
  // shown.
  AgentThread t = it->second;
  // The cancel marker wins over the success flag: "(cancelled)" with succeeded set still ends as
  // cancelled.
  if (outcome.summary == "(cancelled)") {
    t.status = AgentThread::Status::cancelled;
  } else {
    t.status = outcome.succeeded ? AgentThread::Status::finished : AgentThread::Status::failed;
  }
  t.result = outcome.summary;
  t.progress.reset();
  t.artifactURL = outcome.artifactURL;
  t.updatedAt = s_.now();
  foregroundThreads_.erase(it);
  s_.satellites.upsert(t);
}

bool AgentSatellitePresenter::isSatelliteVisible(const std::string& id) const {
  // Without an isDark service the screen counts as visible.
  return s_.satellites.hasPanel(id) && !(s_.isDark && s_.isDark());
}

std::string AgentSatellitePresenter::followUpSeed(const AgentThread& thread) {
  const std::string result = text::trimmed(thread.result);
  std::string seed = "Let's continue the background task “" + thread.title + "”.";
  if (!result.empty()) seed = "Let's continue the background task “" + thread.title + "”. Here's what it produced:\n\n" + result;
  return seed;
}

std::string AgentSatellitePresenter::retrySeed(const AgentThread& thread) {
  const std::string result = text::trimmed(thread.result);
  if (result.empty()) return "Try the task “" + thread.title + "” again — the last attempt failed.";
  return "Try the task “" + thread.title + "” again — the last attempt failed with:\n\n" + result;
}

std::string foregroundRunID() {
  // The first group of a UUID is exactly 8 hex digits, so the id holds no further dash, as in
  // "fg-1A2B3C4D". The prefix must stay the one isForeground() looks for.
  const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  return "fg-" + uuid.substr(0, 8);
}

}  // namespace kestro
