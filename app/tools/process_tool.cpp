/*
 * Starts a child process, waits for its end without blocking the thread, and turns that end into
 * one ToolExecutionResult. The cancellation token reaches the child through a stop callback that
 * stopWithToken puts on the request before the request is handed over. A start failure, a timeout
 * and a stop are answered at once, while a crash or an exit goes on to the success test and then
 * to the standard error text.
 */
#include "app/tools/process_tool.h"

#include "core/automation/input_keys.h"
#include "core/text/text.h"
#include "platform/process_runner.h"

#include <QFileInfo>

namespace kestro {

std::string processTimeLimitMessage(const QString& program, std::chrono::seconds limit) {
  return QFileInfo(program).fileName().toStdString() + " didn't finish within " + std::to_string(limit.count()) +
         " seconds and was stopped.";
}

void stopWithToken(platform::ProcessRequest& request, CancellationToken cancel) {
  // The callback holds its own copy of the token, so it does not depend on the caller's token
  // staying alive.
  request.onStoppable = [cancel](std::function<void()> stop) mutable { cancel.onCancel(std::move(stop)); };
}

QCoro::Task<ToolExecutionResult> runProcessTool(ToolCall call, QString executable, QStringList arguments,
                                                std::string successMessage, std::chrono::seconds timeLimit,
                                                CancellationToken cancel) {
  platform::ProcessRequest request;
  // Copied, not moved: the time-limit and crash sentences below still need the path.
  request.program = executable;
  request.arguments = std::move(arguments);
  request.timeout = timeLimit;
  request.maxOutputBytes = 1024 * 1024;
  stopWithToken(request, std::move(cancel));
  const platform::ProcessResult result = co_await platform::runProcess(std::move(request));
  switch (result.status) {
    case platform::ProcessResult::Status::FailedToStart:
      co_return ToolExecutionResult::failed(std::move(call), result.errorText.toStdString());
    case platform::ProcessResult::Status::TimedOut:
      co_return ToolExecutionResult::failed(std::move(call), processTimeLimitMessage(executable, timeLimit));
    case platform::ProcessResult::Status::Stopped:
      co_return ToolExecutionResult::failed(std::move(call), std::string(InputKeys::cancelled));
    case platform::ProcessResult::Status::Crashed:
    case platform::ProcessResult::Status::Finished:
      break;
  }
  if (result.succeeded()) co_return ToolExecutionResult::succeeded(std::move(call), std::move(successMessage));
  const std::string raw = result.standardError.toStdString();
  // Standard error that isn't valid UTF-8 counts as empty, so the fallback sentence below is used
  // instead of broken text.
  std::string error = text::isValidUtf8(raw) ? text::trimmed(raw) : std::string();
  if (error.empty()) {
    error = result.status == platform::ProcessResult::Status::Crashed
                ? QFileInfo(executable).fileName().toStdString() + " stopped unexpectedly."
                : "Exit code " + std::to_string(result.exitCode);
  }
  co_return ToolExecutionResult::failed(std::move(call), std::move(error));
}

}  // namespace kestro
