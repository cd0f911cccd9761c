#pragma once
// Runs a tool body against a time limit. When the limit passes first the body's token is
// cancelled and the answer is the on-deadline result, delivered once the body has returned (a
// body that honours the token returns at once; its late result is dropped). A body that
// finishes in time answers with its own result, whatever its success. The caller's own
// cancellation ends the wait the same way, at once: the tool that follows never waits out the
// limit of a call nobody wants any more.

#include "app/base/scheduler.h"
#include "app/base/cancellation_token.h"
#include "core/tools/tool_execution_result.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace kestro {

using DeadlineWork = std::function<QCoro::Task<ToolExecutionResult>(CancellationToken)>;

QCoro::Task<ToolExecutionResult> deadlined(Scheduler& scheduler, double seconds, DeadlineWork work,
                                           std::function<ToolExecutionResult()> onDeadline,
                                           CancellationToken callerCancel = {});

}  // namespace kestro
