#pragma once
// start_background_task, check_background_tasks, resume_background_task and watch_screen: the
// model hands long work to a background thread, lists the threads, continues an ended one, and
// starts a screen watch. The thread manager does the work, prices it and checks budgets.

#include <functional>

#include "app/tools/tool_handler_table.h"

namespace kestro {

class AgentThreadManager;
class ToolRouter;

class BackgroundTaskTools {
 public:
  struct Services {
    // Made on first use: the shared manager by default.
    std::function<AgentThreadManager&()> threads;
    // Whether the screen can be captured (the screen-recording permission's stand-in).
    std::function<bool()> screenCaptureAvailable;
  };

  explicit BackgroundTaskTools(Services services = {});
  void registerInto(ToolHandlerTable& table);

  QCoro::Task<ToolExecutionResult> startBackgroundTask(ToolCall call);
  QCoro::Task<ToolExecutionResult> checkBackgroundTasks(ToolCall call);
  QCoro::Task<ToolExecutionResult> resumeBackgroundTask(ToolCall call);
  QCoro::Task<ToolExecutionResult> watchScreen(ToolCall call);

 private:
  Services services_;
};

// Background runs call their tools through the router, with the thread's id as loop id and the
// thread's cancellation token. The application does this at launch with its router.
void runBackgroundToolsThrough(AgentThreadManager& threads, ToolRouter& router);

}  // namespace kestro
