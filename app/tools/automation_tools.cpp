/*
 * Carries out three tool calls on the desktop: running a shortcut, opening an application and
 * performing a catalogued action in one. Each handler checks its arguments, awaits one service and
 * turns the outcome into a ToolExecutionResult; a bad argument fails before that service is
 * called. The registered handlers keep this object's address, so it must outlive their use.
 */
#include "app/tools/automation_tools.h"

#include "app/tools/tool_environment.h"
#include "core/text/text.h"
#include "core/tools/apple_script_catalog.h"
#include "core/tools/path_safety.h"

namespace kestro {

void AutomationTools::registerInto(ToolHandlerTable& table) {
  // The call is handed on by value, so the coroutine owns its arguments while it is suspended.
  table.set("run_shortcut", [this](ToolCall c, ToolCallContext) { return runShortcut(std::move(c)); });
  table.set("open_app", [this](ToolCall c, ToolCallContext) { return openApp(std::move(c)); });
  table.set("run_app_action", [this](ToolCall c, ToolCallContext) { return runAppAction(std::move(c)); });
}

QCoro::Task<ToolExecutionResult> AutomationTools::runShortcut(ToolCall call) {
  const std::string name = ToolEnvironment::trimmedArgument(call, "name");
  if (name.empty()) co_return ToolExecutionResult::failed(std::move(call), "run_shortcut needs a non-empty 'name'.");
  const ShortcutRunResult result = co_await services_.shortcuts.run(name);
  co_return ToolExecutionResult{std::move(call), result.ok, result.message};
}

QCoro::Task<ToolExecutionResult> AutomationTools::openApp(ToolCall call) {
  const std::string name = ToolEnvironment::trimmedArgument(call, "name");
  if (name.empty()) co_return ToolExecutionResult::failed(std::move(call), "open_app needs a non-empty 'name'.");
  if (!PathSafety::isValidAppName(name)) {
    co_return ToolExecutionResult::failed(std::move(call),
                                          "open_app 'name' must be an app display name (no slashes or newlines).");
  }
  const std::optional<std::string> failure = co_await services_.workspace.openApplication(name);
  // A value here is the failure message; an empty optional means the application was opened.
  if (failure) co_return ToolExecutionResult::failed(std::move(call), *failure);
  co_return ToolExecutionResult::succeeded(std::move(call), "Opened " + name + ".");
}

QCoro::Task<ToolExecutionResult> AutomationTools::runAppAction(ToolCall call) {
  const std::string app = ToolEnvironment::trimmedArgument(call, "app");
  const std::string action = ToolEnvironment::trimmedArgument(call, "action");
  // The catalogue decides what may run: an unknown pair ends here and doesn't reach the bridge.
  const AppleScriptOperation* operation = AppleScriptCatalog::find(app, action);
  if (!operation) {
    co_return ToolExecutionResult::failed(
        std::move(call), "‘" + action + "’ in " + (app.empty() ? std::string("that app") : app) + " isn't an allowed action.");
  }
  const std::set<std::string>& optional = operation->optionalParams;
  std::vector<std::string> argv;
  // Arguments are passed by position, so a missing optional one is still added as an empty string.
  // If the second of two is optional and left out, argv is {"x", ""}; skipping an empty one would
  // shift those after it.
  for (const std::string& parameter : operation->argvParams) {
    const std::string value = ToolEnvironment::trimmedArgument(call, parameter);
    if (value.empty() && !optional.count(parameter)) {
      co_return ToolExecutionResult::failed(std::move(call), operation->appDisplayName + " / " + operation->action +
                                                                 " needs a non-empty ‘" + parameter + "’.");
    }
    // An overlong value is cut to the limit, not refused.
    argv.push_back(text::prefix(value, kMaxArgumentCharacters));
  }
  const AppleScriptBridgeResult result = co_await services_.appleScript.run(*operation, std::move(argv));
  co_return ToolExecutionResult{std::move(call), result.ok, result.humanMessage};
}

}  // namespace kestro
