#pragma once
// run_shortcut (one of the user's Shortcuts by name), open_app (an application by the name the
// user calls it, through its desktop entry) and run_app_action (one allow-listed application
// script). The bodies only check and prepare their arguments; nothing is started before every
// check has passed. Whether a call may run at all is the execution gate's question, asked before.

#include "app/automation/apple_script_bridge.h"
#include "app/automation/shortcut_runner.h"
#include "app/tools/tool_handler_table.h"
#include "platform/workspace.h"

namespace kestro {

class AutomationTools {
 public:
  struct Services {
    platform::Workspace& workspace;
    ShortcutRunner& shortcuts;
    AppleScriptBridge& appleScript;
  };

  // Characters of one script argument at most; longer values are cut.
  static constexpr std::size_t kMaxArgumentCharacters = 4000;

  explicit AutomationTools(Services services) : services_(services) {}
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> runShortcut(ToolCall call);
  QCoro::Task<ToolExecutionResult> openApp(ToolCall call);
  QCoro::Task<ToolExecutionResult> runAppAction(ToolCall call);

 private:
  Services services_;
};

}  // namespace kestro
