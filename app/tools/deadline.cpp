/*
 * Races a tool body against a timer and the caller's cancellation; both run the same stop
 * function, which sets a flag and cancels the body's token.
 */
#include "app/tools/deadline.h"

namespace kestro {

QCoro::Task<ToolExecutionResult> deadlined(Scheduler& scheduler, double seconds, DeadlineWork work,
                                           std::function<ToolExecutionResult()> onDeadline,
                                           CancellationToken callerCancel) {
  CancellationToken token;
  // Held by shared pointer because the copies of stop must all set one flag.
  auto timedOut = std::make_shared<bool>(false);
  auto stop = [token, timedOut]() mutable {
    *timedOut = true;
    token.cancel();
  };
  ScheduledWork timer = scheduler.after(seconds, stop);
  callerCancel.onCancel(stop);
  ToolExecutionResult result = co_await work(token);
  timer.cancel();
  if (*timedOut) co_return onDeadline();
  co_return result;
}

}  // namespace kestro
