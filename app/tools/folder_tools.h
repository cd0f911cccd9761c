#pragma once
// list_folder, move_file and create_folder: see and tidy the user's folders. Which paths may be
// touched is FileOrganizer's rule, applied to the paths as written and again to their real
// locations, so that a symbolic link inside the home folder can carry nothing out of it (or into
// ~/Library). Moves never replace anything, and every batch that moved something is recorded
// for undo.

#include "app/tools/action_history.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"

namespace kestro {

class FolderTools {
 public:
  static constexpr std::size_t kMaxListedEntries = 500;

  FolderTools(ActionHistory& history, ToolEnvironment environment);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> listFolder(ToolCall call);
  QCoro::Task<ToolExecutionResult> moveFile(ToolCall call);
  QCoro::Task<ToolExecutionResult> createFolder(ToolCall call);

  // The synchronous bodies (list_folder is also measured on its own).
  ToolExecutionResult listFolderNow(ToolCall call) const;
  ToolExecutionResult moveFileNow(ToolCall call);
  ToolExecutionResult createFolderNow(ToolCall call) const;

 private:
  ActionHistory& history_;
  ToolEnvironment env_;
};

}  // namespace kestro
