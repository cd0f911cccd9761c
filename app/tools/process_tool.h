#pragma once
// Runs one short child process for a tool (xdg-open, git) and turns its end into the tool's
// result: success with the given sentence on exit status 0; otherwise the child's own error
// text, "Exit code N" when it wrote none, or the time-limit sentence when it had to be stopped.
// Arguments are separate items, never a shell line.

#include "app/base/cancellation_token.h"
#include "core/tools/tool_execution_result.h"
#include "platform/process_runner.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

namespace kestro {

inline constexpr std::chrono::seconds kToolProcessTimeLimit{30};

// "<program> didn't finish within N seconds and was stopped." (program: the file name only).
std::string processTimeLimitMessage(const QString& program, std::chrono::seconds limit);

// A cancelled token stops the child with its whole process group.
QCoro::Task<ToolExecutionResult> runProcessTool(ToolCall call, QString executable, QStringList arguments,
                                                std::string successMessage,
                                                std::chrono::seconds timeLimit = kToolProcessTimeLimit,
                                                CancellationToken cancel = {});

// Lets the token stop the request's child (and its process group) once it runs.
void stopWithToken(platform::ProcessRequest& request, CancellationToken cancel);

}  // namespace kestro
