#include "app/tools/deadline.h"

namespace kestro {

QCoro::Task<ToolExecutionResult> deadlined(Scheduler& scheduler, double seconds, DeadlineWork work,
                                           std::function<ToolExecutionResult()> onDeadline) {
  CancellationToken token;
  auto timedOut = std::make_shared<bool>(false);
  ScheduledWork timer = scheduler.after(seconds, [token, timedOut]() mutable {
    *timedOut = true;
    token.cancel();
  });
  ToolExecutionResult result = co_await work(token);
  timer.cancel();
  if (*timedOut) co_return onDeadline();
  co_return result;
}

}  // namespace kestro
