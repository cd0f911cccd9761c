#pragma once
// list_folder, move_file and create_folder: see and tidy the user's folders. Which paths may be
// touched is FileOrganizer's rule, applied to the paths as written and again to their real
// locations, so that a symbolic link inside the home folder can carry nothing out of it (or into
// ~/Library). Moves never replace anything, and every batch that moved something is recorded
// for undo.
//
// The file work (reading a folder, creating folders, moving) runs on a worker thread, never on
// the main thread; the result, and the undo record of a batch, come back on the main thread. A
// cancelled token stops a batch before its next move (what moved by then is recorded).

#include "app/tools/action_history.h"
#include "app/tools/tool_environment.h"
#include "app/tools/tool_handler_table.h"
#include "core/tools/file_organizer.h"

#include <atomic>
#include <vector>

namespace kestro {

class FolderTools {
 public:
  static constexpr std::size_t kMaxListedEntries = 500;

  FolderTools(ActionHistory& history, ToolEnvironment environment);
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> listFolder(ToolCall call);
  QCoro::Task<ToolExecutionResult> moveFile(ToolCall call, CancellationToken cancel = {});
  QCoro::Task<ToolExecutionResult> createFolder(ToolCall call);

  // The synchronous body of list_folder, on the calling thread (it is also measured on its own).
  ToolExecutionResult listFolderNow(ToolCall call) const;

 private:
  struct MoveBatch;
  // Thread-safe: they read only the environment and the disk.
  static ToolExecutionResult listing(const ToolEnvironment& env, ToolCall call);
  static ToolExecutionResult creation(const ToolEnvironment& env, ToolCall call);
  static MoveBatch performMoves(const ToolEnvironment& env, const std::vector<FileOrganizer::Move>& moves,
                                const std::atomic<bool>& stop);
  // Main thread: the undo record and the sentence.
  ToolExecutionResult finishMoves(ToolCall call, std::size_t batchSize, MoveBatch batch);

  ActionHistory& history_;
  ToolEnvironment env_;
};

}  // namespace kestro
