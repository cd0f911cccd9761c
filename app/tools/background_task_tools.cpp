/*
 * Turns four model tool calls into requests to the thread manager and words the outcome for the
 * model. Each handler trims and checks its arguments first, so a refused call never reaches the
 * manager, and then reports the thread's title, id or state. The work itself runs on after the
 * handler has answered. In the other direction, a background thread's own tool calls are sent
 * through the router, which has to be connected before such a thread calls a tool.
 */
#include "app/tools/background_task_tools.h"

#include "app/threads/agent_thread_manager.h"
#include "app/tools/tool_router.h"
#include "core/guides/screen_watch.h"
#include "core/text/text.h"
#include "core/tools/tool_catalog.h"

namespace kestro {

namespace {

// Keeps an argument that was not given apart from one given as an empty string: the first yields
// nullopt, the second an empty value. The value is not trimmed.
std::optional<std::string> optionalArgument(const ToolCall& call, const std::string& key) {
  const auto it = call.arguments.find(key);
  if (it == call.arguments.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Fills in only the functions left empty. The shared manager is fetched inside the lambda, so
// building this object does not create it; that waits for the first tool call that needs it.
BackgroundTaskTools::BackgroundTaskTools(Services services) : services_(std::move(services)) {
  if (!services_.threads) services_.threads = []() -> AgentThreadManager& { return AgentThreadManager::shared(); };
  if (!services_.screenCaptureAvailable) services_.screenCaptureAvailable = BackgroundServices::screenCaptureAvailable;
}

// The handlers keep a plain pointer to this object, so it has to outlive the table's use of them.
// They drop the context, so a cancelled turn does not by itself stop a request made here. Each
// call is moved into a by-value parameter, which the coroutine then owns.
void BackgroundTaskTools::registerInto(ToolHandlerTable& table) {
  table.set(ToolCatalog::startBackgroundTask().name,
            [this](ToolCall call, ToolCallContext) { return startBackgroundTask(std::move(call)); });
  table.set(ToolCatalog::checkBackgroundTasks().name,
            [this](ToolCall call, ToolCallContext) { return checkBackgroundTasks(std::move(call)); });
  table.set(ToolCatalog::resumeBackgroundTask().name,
            [this](ToolCall call, ToolCallContext) { return resumeBackgroundTask(std::move(call)); });
  table.set(ToolCatalog::watchScreen().name, [this](ToolCall call, ToolCallContext) { return watchScreen(std::move(call)); });
}

QCoro::Task<ToolExecutionResult> BackgroundTaskTools::startBackgroundTask(ToolCall call) {
  const std::string prompt = text::trimmed(call.argument("prompt"));
  if (prompt.empty()) co_return ToolExecutionResult::failed(call, "start_background_task needs a non-empty 'prompt'.");
  // Runs under the assist policy, which lets the thread build in the workspace without the user.
  // An absent title is passed on as nullopt, leaving the naming to the manager.
  const std::optional<AgentThread> thread =
      services_.threads().start(prompt, optionalArgument(call, "title"), AgentRunPolicy::assist, true, nullptr);
  if (!thread) co_return ToolExecutionResult::failed(call, "Couldn't start a background task (empty prompt).");
  // The manager accepts a task even when no worker is free, so a queued thread is a success too.
  // Both answers carry the id, which resume_background_task takes as its task_id.
  if (thread->status == AgentThread::Status::queued) {
    co_return ToolExecutionResult::succeeded(call, "Queued background task \u201c" + thread->title + "\u201d (" +
                                                       thread->id +
                                                       ") \u2014 it'll start as soon as a worker frees up. I'll let you "
                                                       "know when it's done.");
  }
  co_return ToolExecutionResult::succeeded(
      call, "Started background task \u201c" + thread->title + "\u201d (" + thread->id + "). I'll let you know when it's done.");
}

QCoro::Task<ToolExecutionResult> BackgroundTaskTools::checkBackgroundTasks(ToolCall call) {
  const std::string summary = services_.threads().summaryList();
  // The comparison is by text, so it relies on summaryList() returning exactly this constant when
  // there are no threads. The advice on opening results is added only when there is something
  // listed.
  if (summary == AgentThreads::noThreadsText) co_return ToolExecutionResult::succeeded(call, summary);
  co_return ToolExecutionResult::succeeded(
      call, summary +
                "\n\n(If the user asked to SEE or open a result: an 'artifact:' link above is the thing to open \u2014 "
                "pass it to open_url verbatim. A running or queued task has no result to show yet \u2014 say it isn't "
                "finished rather than claiming anything is on screen.)");
}

QCoro::Task<ToolExecutionResult> BackgroundTaskTools::resumeBackgroundTask(ToolCall call) {
  const std::string id = text::trimmed(call.argument("task_id"));
  const std::string prompt = text::trimmed(call.argument("prompt"));
  if (id.empty() || prompt.empty())
    co_return ToolExecutionResult::failed(call, "resume_background_task needs 'task_id' and 'prompt'.");
  // A bare false does not tell an unknown id from a thread that has not ended, so the answer names
  // both possibilities.
  if (!services_.threads().resume(id, prompt))
    co_return ToolExecutionResult::failed(call, "Couldn't resume '" + id + "' \u2014 it may be unknown or still running.");
  co_return ToolExecutionResult::succeeded(call, "Resumed background task " + id + ". I'll tell you when it's done.");
}

QCoro::Task<ToolExecutionResult> BackgroundTaskTools::watchScreen(ToolCall call) {
  const std::string condition = text::trimmed(call.argument("condition"));
  if (condition.empty())
    co_return ToolExecutionResult::failed(call, "watch_screen needs a non-empty 'condition' describing what to look for.");
  // Asked on each call, not once at construction, so the tool starts working as soon as capture
  // becomes available. A blank condition has already been refused by then.
  if (!services_.screenCaptureAvailable()) {
    co_return ToolExecutionResult::failed(
        call, "Screen viewing is off, so Kestro can't watch the screen. Ask the user to log in to an X11 session "
              "(an Xorg session, picked at the login screen), then ask again.");
  }
  // Both texts stay in local variables because the views passed below point into them; a view of a
  // temporary would dangle.
  const std::optional<std::string> regionText = optionalArgument(call, "region");
  const std::optional<std::string> intervalText = optionalArgument(call, "interval_seconds");
  const std::optional<Rect> region =
      ScreenWatch::region(regionText ? std::optional<std::string_view>(*regionText) : std::nullopt);
  // Resolved here and not in the manager, so the answer can quote the interval really used: "5"
  // becomes 10, "1000" becomes 600, and "abc" becomes 30.
  const int interval = ScreenWatch::interval(intervalText ? std::optional<std::string_view>(*intervalText) : std::nullopt);
  const std::optional<AgentThread> thread =
      services_.threads().startScreenWatch(condition, region, interval, optionalArgument(call, "title"));
  // An empty result stands for either limit, the number of watches or the budget, so the answer
  // has to offer both.
  if (!thread) {
    co_return ToolExecutionResult::failed(call, "Couldn't start the screen watch \u2014 either 3 watches are already "
                                                "running (cancel one from its marker first) or today's budget is used "
                                                "up.");
  }
  co_return ToolExecutionResult::succeeded(
      call, "Screen watch \u201c" + thread->title + "\u201d is running (" + thread->id + "), checking the screen every " +
                std::to_string(interval) +
                "s. A floating marker tracks it, and Kestro alerts the user automatically \u2014 sound, spoken alert, and "
                "a notification \u2014 the moment the condition is seen, even after this conversation ends. Briefly "
                "confirm to the user what is being watched and that they'll be alerted the moment it happens. Do NOT "
                "keep checking it yourself.");
}

// Replaces whatever executor the manager had. The router is captured by reference and must outlive
// every background tool call. The context is handed on unchanged, which keeps the thread's loop id
// and cancellation token intact.
void runBackgroundToolsThrough(AgentThreadManager& threads, ToolRouter& router) {
  threads.executeTool = [&router](ToolCall call, ToolCallContext context) {
    return router.execute(std::move(call), std::move(context));
  };
}

}  // namespace kestro
