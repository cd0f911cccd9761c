#pragma once
// undo_last_action: takes back the newest reversible action of the session (an event or a
// reminder the assistant added, an occurrence of a repeating event it removed, or the newest
// batch of file moves) and pops it when the outcome calls for it.

#include "app/tools/action_history.h"
#include "app/tools/tool_handler_table.h"
#include "platform/calendar.h"

namespace kestro {

class UndoTool {
 public:
  UndoTool(ActionHistory& history, platform::Calendar& calendar);
  void registerInto(ToolHandlerTable& table);
  QCoro::Task<ToolExecutionResult> undoLastAction(ToolCall call);

 private:
  QCoro::Task<ToolExecutionResult> undoEvent(ToolCall call, std::string id);
  QCoro::Task<ToolExecutionResult> undoReminder(ToolCall call, std::string id);
  QCoro::Task<ToolExecutionResult> restoreOccurrence(ToolCall call, std::string id);
  ToolExecutionResult undoMoves(ToolCall call, const std::string& log);

  ActionHistory& history_;
  platform::Calendar& calendar_;
};

}  // namespace kestro
