#include "app/automation/apple_script_bridge.h"

namespace kestro {

QCoro::Task<AppleScriptBridgeResult> AppleScriptBridge::run(AppleScriptOperation operation,
                                                             std::vector<std::string> argv) {
  using Status = platform::ScriptOutcome::Status;
  const platform::ScriptOutcome outcome =
      co_await runner_.run(operation.script, std::move(argv), operation.appDisplayName);
  if (outcome.status == Status::unavailable) co_return AppleScriptBridgeResult{false, outcome.error};
  if (outcome.status == Status::failedToStart)
    co_return AppleScriptBridgeResult{false, "Couldn't run that action: " + outcome.error};
  if (outcome.exitedZero()) co_return AppleScriptBridgeResult{true, outcome.output.empty() ? "Done." : outcome.output};
  if (outcome.status == Status::timedOut)
    co_return AppleScriptBridgeResult{false, operation.appDisplayName + " didn't respond in time, so I stopped."};
  const std::string detail = outcome.error.empty() ? "exit " + std::to_string(outcome.exitCode) : outcome.error;
  co_return AppleScriptBridgeResult{false, "Couldn't complete that in " + operation.appDisplayName + ": " + detail};
}

}  // namespace kestro
