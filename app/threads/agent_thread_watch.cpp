// Screen watches: a picture of a region and a small model's verdict at an interval, until the
// described moment is seen or a limit ends the watch.

#include <algorithm>

#include "app/base/clock.h"
#include "app/threads/agent_thread_manager.h"
#include "app/threads/run_control.h"
#include "core/guides/screen_watch.h"
#include "core/text/text.h"

namespace kestro {

namespace {

using ScreenWatchRun::Outcome;

}  // namespace

// Starts nothing and returns nullopt when the trimmed condition is empty, maxWatches watches are
// already running, no settings provider is set, or today's budget is used up. The returned record
// is a copy taken before the first check, so later progress has to be looked up by its id.
std::optional<AgentThread> AgentThreadManager::startScreenWatch(const std::string& condition,
                                                                std::optional<Rect> region, int intervalSeconds,
                                                                std::optional<std::string> title) {
  const std::string trimmed = text::trimmed(condition);
  if (trimmed.empty()) return std::nullopt;
  if (static_cast<int>(watchThreads_.size()) >= ScreenWatchRun::maxWatches) return std::nullopt;
  if (!settingsProvider) return std::nullopt;
  const BackgroundSettings settings = settingsProvider();
  if (dailyVerdict(settings.dailyBudgetUSD).isCapped()) return std::nullopt;

  AgentThread thread = newRecord(ScreenWatchRun::title(title, trimmed), AgentThread::Status::running,
                                 ScreenWatchRun::startLabel, false);
  const std::string id = thread.id;
  threads_.push_back(thread);
  // Entered before the loop starts, because a QCoro task runs at once up to its first suspension.
  // endWatch erases the id, which frees the slot counted against maxWatches.
  watchThreads_.insert(id);
  emit threadsChanged();
  const int interval = std::clamp(intervalSeconds, ScreenWatch::minIntervalSeconds, ScreenWatch::maxIntervalSeconds);
  std::shared_ptr<RunControl> control = newControl(id);
  QCoro::connect(runWatchLoop(id, trimmed, region, interval, settings, control), this, [] {});
  return thread;
}

// The strings, settings and control are taken by value: the coroutine outlives the call that
// started it, so references to the caller's locals would dangle after the first suspension.
QCoro::Task<> AgentThreadManager::runWatchLoop(std::string id, std::string condition, std::optional<Rect> region,
                                               int intervalSeconds, BackgroundSettings settings,
                                               std::shared_ptr<RunControl> control) {
  // This copy of the flag stays readable when the manager is gone. After a co_await it has to be
  // tested before any member is touched, and a false value leaves without calling endWatch.
  std::shared_ptr<bool> alive = alive_;
  const MonoTime start = clock_.monotonicNow();
  const double budget = settings.backgroundRunBudgetUSD;
  int captureFailures = 0;
  // Counts failed calls and unreadable replies together; a NOT_YET verdict resets it, a good
  // capture does not.
  int unusable = 0;
  ScreenWatchRun::Ending ending;
  auto elapsed = [&] { return std::chrono::duration<double>(clock_.monotonicNow() - start).count(); };

  for (;;) {
    if (control->token.isCancelled()) {
      ending.outcome = Outcome::cancelled;
      break;
    }
    // A budget of zero or less means no cap. The test comes before a check, so the last check can
    // overshoot: with 0.001 allowed and 0.00105 spent, the watch ends after one check.
    if (budget > 0 && ending.spentUSD >= budget) {
      ending.outcome = Outcome::budgetCapped;
      break;
    }
    // The daily cap is read afresh in each round, so a change reaches a running watch; the per-run
    // budget stays as it was at the start.
    const double dailyCap = settingsProvider ? settingsProvider().dailyBudgetUSD : settings.dailyBudgetUSD;
    if (dailyVerdict(dailyCap).isCapped()) {
      ending.outcome = Outcome::dailyBudgetCapped;
      break;
    }
    if (elapsed() > ScreenWatchRun::maxDurationSeconds) {
      ending.outcome = Outcome::durationCapped;
      break;
    }

    std::optional<QByteArray> picture = co_await watchCapture(region);
    if (!*alive) co_return;
    if (!picture) {
      if (++captureFailures >= ScreenWatchRun::failureLimit) {
        ending.outcome = Outcome::captureFailed;
        break;
      }
      co_await sleep(control, intervalSeconds);
      if (!*alive) co_return;
      continue;
    }
    captureFailures = 0;
    // Going back to the top lets the cancellation test there end the watch, and the picture is
    // never sent to the checker.
    if (control->token.isCancelled()) continue;

    // Published in the control while the call is in flight, so that a cancellation can reach it.
    control->call = std::make_shared<LLMCallControl>();
    std::shared_ptr<LLMCallControl> call = control->call;
    LLMResult<WatchAnswer> answer = co_await watchEvaluate(settings, condition, std::move(*picture), call);
    if (!*alive) co_return;
    control->call.reset();
    if (!answer) {
      // A cancelled call is no verdict: the next round ends the watch, or checks again at once.
      if (answer.error().isCancelled() || control->token.isCancelled()) continue;
      if (++unusable >= ScreenWatchRun::failureLimit) {
        ending.outcome = Outcome::evaluateFailed;
        ending.errorDescription = answer.error().errorDescription();
        break;
      }
      co_await sleep(control, intervalSeconds);
      if (!*alive) co_return;
      continue;
    }
    // Cost and check are counted before the reply is parsed, so an unreadable answer is still paid
    // for and counted, unlike a failed call.
    if (answer->usage) ending.spentUSD += ScreenWatchRun::checkCost(*answer->usage);
    ++ending.checks;
    updateLiveStats(id, ending.spentUSD, ending.checks);
    const std::optional<ScreenWatch::Verdict> verdict = ScreenWatch::parseVerdict(answer->reply);
    if (!verdict) {
      if (++unusable >= ScreenWatchRun::failureLimit) {
        ending.outcome = Outcome::evaluatorOffContract;
        break;
      }
    } else if (verdict->kind == ScreenWatch::Verdict::Kind::NotYet) {
      unusable = 0;
      updateProgress(id, ScreenWatchRun::progressLabel(verdict->detail, ending.checks));
    } else {
      ending.outcome = Outcome::triggered;
      ending.detail = verdict->detail;
      break;
    }
    // The pause starts after the check, so the time between two pictures is the interval plus what
    // the check took.
    co_await sleep(control, intervalSeconds);
    if (!*alive) co_return;
  }
  ending.elapsedSeconds = elapsed();
  endWatch(id, control, ending);
}

// Frees the slot, writes the receipt and books the cost for any ending, even when this control no
// longer runs the thread; just the final status and text are withheld then.
void AgentThreadManager::endWatch(const std::string& id, const std::shared_ptr<RunControl>& control,
                                  const ScreenWatchRun::Ending& ending) {
  watchThreads_.erase(id);
  receiptSink("screen_watch_run", ScreenWatchRun::receipt(id, ending), ending.outcome == Outcome::triggered,
              ScreenWatchRun::receiptError(ending));
  // The watch's one booking: the daily check asked meanwhile counted it as unbooked.
  book(id, ending.spentUSD);
  if (!isCurrent(id, control)) return;
  finish(id, ScreenWatchRun::status(ending.outcome), ScreenWatchRun::endingText(ending), std::nullopt);
}

}  // namespace kestro
