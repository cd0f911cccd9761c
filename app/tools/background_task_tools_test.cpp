/*
 * Exercises the background task tools against a real thread manager held in a test rig, with
 * scripted model answers instead of a live model. A test scripts the answers for a prompt, starts
 * a thread with that prompt, waits until it ends, and compares the exact text a tool returns with
 * the manager's own titles and ids. The last test skips the four tools and follows a background
 * thread's tool call through the router. Threads started earlier in a test stay in the manager, so
 * the order of the steps matters.
 */
#include "app/tools/background_task_tools.h"

#include <gtest/gtest.h>

#include "app/testing/event_loop.h"
#include "app/threads/threads_test_support.h"
#include "app/tools/tool_router.h"
#include "app/tools/tools_test_support.h"
#include "core/text/text.h"

namespace kestro {
namespace {

// The fixed id is enough because the tests run these calls one after another and never match
// results by id.
ToolCall call(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("b1", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

// Calls the tool methods directly, without a handler table. Both functions given to the tools
// capture this, so a rig has to stay where it was constructed.
struct TaskToolsRig {
  TaskToolsRig() {
    // The capture yields no picture, so a started watch never has anything to examine and no real
    // screen is read.
    threads.manager.watchCapture = [](std::optional<Rect>) -> QCoro::Task<std::optional<QByteArray>> {
      co_return std::nullopt;
    };
  }
  // Any name other than the first three ends up at watchScreen, so a misspelt tool name would show
  // as an unexpected watch answer.
  ToolExecutionResult run(const ToolCall& c) {
    if (c.name == "start_background_task") return testing::runTask(tools.startBackgroundTask(c));
    if (c.name == "check_background_tasks") return testing::runTask(tools.checkBackgroundTasks(c));
    if (c.name == "resume_background_task") return testing::runTask(tools.resumeBackgroundTask(c));
    return testing::runTask(tools.watchScreen(c));
  }
  testing::ManagerRig threads;
  // Read through the lambda at each call, so a test can switch it between two calls on the same
  // rig.
  bool canCapture = true;
  BackgroundTaskTools tools{{[this]() -> AgentThreadManager& { return threads.manager; }, [this] { return canCapture; }}};
};

TEST(BackgroundTaskTools, StartCheckAndResume) {
  TaskToolsRig rig;
  EXPECT_EQ(rig.run(call("start_background_task", {{"prompt", " \n "}})).humanMessage,
            "start_background_task needs a non-empty 'prompt'.");
  // Also shows that the refused prompt above left no thread behind.
  EXPECT_EQ(rig.run(call("check_background_tasks")).humanMessage, "No background tasks.");

  // Started as an assist run: it may build in the workspace without the user.
  rig.threads.script("Build a landing page", {{0, testing::callingTools({testing::toolCall("workspace_exec", {{"project", "p"}, {"command", "node -v"}})})},
                                              {0, testing::finalAnswer("Made it.")}});
  // The answers are scripted under the prompt's text before this call, because the run may ask for
  // its first answer as soon as it starts.
  const ToolExecutionResult started = rig.run(call("start_background_task", {{"prompt", "Build a landing page"}}));
  ASSERT_TRUE(started.success);
  const AgentThread first = rig.threads.manager.threads().at(0);
  EXPECT_EQ(started.humanMessage,
            "Started background task \u201c" + first.title + "\u201d (" + first.id + "). I'll let you know when it's done.");
  // The tool returns once the thread is started, so the run's end has to be waited for before its
  // tool calls and result can be checked.
  ASSERT_TRUE(testing::waitUntil([&] { return rig.threads.ended(first.id); }));
  ASSERT_EQ(rig.threads.executed.size(), 1u);
  EXPECT_EQ(rig.threads.executed[0].name, "workspace_exec");

  const ToolExecutionResult listed = rig.run(call("check_background_tasks"));
  EXPECT_EQ(listed.humanMessage,
            "[finished] " + first.title + " (" + first.id + ")\nMade it.\n\n(If the user asked to SEE or open a result: "
            "an 'artifact:' link above is the thing to open \u2014 pass it to open_url verbatim. A running or queued "
            "task has no result to show yet \u2014 say it isn't finished rather than claiming anything is on screen.)");

  // Ten more runs take up the workers, so that the next start is queued and gets the other
  // wording.
  for (int i = 0; i < 10; ++i) rig.threads.manager.start("busy " + std::to_string(i), std::nullopt, AgentRunPolicy::unattended);
  const ToolExecutionResult queued = rig.run(call("start_background_task", {{"prompt", "Later work"}, {"title", "Later"}}));
  // New threads are appended, so the last entry is the one just queued, while the finished first
  // thread keeps index 0.
  const AgentThread waiting = rig.threads.manager.threads().back();
  EXPECT_EQ(queued.humanMessage, "Queued background task \u201cLater\u201d (" + waiting.id +
                                     ") \u2014 it'll start as soon as a worker frees up. I'll let you know when it's done.");

  EXPECT_EQ(rig.run(call("resume_background_task", {{"task_id", waiting.id}})).humanMessage,
            "resume_background_task needs 'task_id' and 'prompt'.");
  // A thread still waiting can't be resumed, and the answer quotes the id without the blanks
  // around it.
  EXPECT_EQ(rig.run(call("resume_background_task", {{"task_id", "  " + waiting.id + " "}, {"prompt", "more"}})).humanMessage,
            "Couldn't resume '" + waiting.id + "' \u2014 it may be unknown or still running.");
  rig.threads.script("Add a footer", {{0, testing::finalAnswer("Footer added.")}});
  // Resuming works here because the first thread has ended. Its id is given with blanks to show
  // that it is trimmed before the lookup.
  const ToolExecutionResult resumed =
      rig.run(call("resume_background_task", {{"task_id", " " + first.id + " "}, {"prompt", "Add a footer"}}));
  EXPECT_TRUE(resumed.success);
  EXPECT_EQ(resumed.humanMessage, "Resumed background task " + first.id + ". I'll tell you when it's done.");
  // Ends the busy, queued and resumed runs, so that none is still going when the rig is destroyed.
  for (const AgentThread& thread : rig.threads.manager.threads()) rig.threads.manager.cancel(thread.id);
}

TEST(BackgroundTaskTools, WatchScreen) {
  TaskToolsRig rig;
  // With capture off, the blank condition still gets its own message, which pins the order of the
  // two checks.
  rig.canCapture = false;
  EXPECT_EQ(rig.run(call("watch_screen", {{"condition", "  "}})).humanMessage,
            "watch_screen needs a non-empty 'condition' describing what to look for.");
  EXPECT_EQ(rig.run(call("watch_screen", {{"condition", "the build is green"}})).humanMessage,
            "Screen viewing is off, so Kestro can't watch the screen. Ask the user to log in to an X11 session "
            "(an Xorg session, picked at the login screen), then ask again.");
  rig.canCapture = true;
  struct Case {
    std::optional<std::string> interval;
    std::string every;
  };
  // The interval is held between 10 and 600 seconds, and text that is no number gives 30. None of
  // these three watches is cancelled, because the check after the loop needs them all running.
  for (const Case& c : std::vector<Case>{{"5", "10"}, {"1000", "600"}, {"abc", "30"}}) {
    std::map<std::string, std::string> arguments{{"condition", "the build is green"}};
    if (c.interval) arguments["interval_seconds"] = *c.interval;
    const ToolExecutionResult started = rig.run(call("watch_screen", arguments));
    ASSERT_TRUE(started.success) << started.humanMessage;
    const AgentThread watch = rig.threads.manager.threads().back();
    // No title was passed, so the thread is named after the condition with "Watching: " in front.
    EXPECT_EQ(started.humanMessage,
              "Screen watch \u201cWatching: the build is green\u201d is running (" + watch.id +
                  "), checking the screen every " + c.every +
                  "s. A floating marker tracks it, and Kestro alerts the user automatically \u2014 sound, spoken alert, "
                  "and a notification \u2014 the moment the condition is seen, even after this conversation ends. "
                  "Briefly confirm to the user what is being watched and that they'll be alerted the moment it happens. "
                  "Do NOT keep checking it yourself.");
  }
  // The three watches from the loop use up the allowance, so this one is refused although its
  // condition is valid.
  EXPECT_EQ(rig.run(call("watch_screen", {{"condition", "a fourth"}})).humanMessage,
            "Couldn't start the screen watch \u2014 either 3 watches are already running (cancel one from its marker "
            "first) or today's budget is used up.");
  for (const AgentThread& thread : rig.threads.manager.threads()) rig.threads.manager.cancel(thread.id);
}

TEST(BackgroundTaskTools, RunsBackgroundToolsThroughTheRouterWithTheThreadsLoopAndToken) {
  testing::ManagerRig rig;
  testing::FakeMcpInvoker invoker;
  testing::FakeIntegrationMemory memory;
  RuntimeToolRegistry registry;
  ConnectedAppCalls calls(invoker, memory, registry);
  TurnRoutingContext turn;
  ToolRouter router(calls, registry, turn);
  std::vector<ToolCallContext> seen;
  // Stores a copy of the context, which the checks below read after the handler has returned. The
  // captures belong to the lambda kept by the table, not to the coroutine frame, so the handler
  // has to stay registered while its task runs.
  router.handlers().set("web_search", [&](ToolCall c, ToolCallContext context) -> QCoro::Task<ToolExecutionResult> {
    seen.push_back(context);
    co_return ToolExecutionResult::succeeded(c, "results");
  });
  // Has to come before the start below, or the thread's web_search call would not go to this
  // router.
  runBackgroundToolsThrough(rig.manager, router);
  rig.script("Look it up", {{0, testing::callingTools({testing::toolCall("web_search", {{"query", "x"}})})},
                            {5, testing::finalAnswer("Found.")}});
  const std::string id = rig.manager.start("Look it up", std::nullopt, AgentRunPolicy::unattended)->id;
  // Waits for the tool call, not for the end of the run, because only the context is of interest.
  ASSERT_TRUE(testing::waitUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].loopId, id);
  EXPECT_FALSE(seen[0].cancel.isCancelled());
  // The stored copy turns cancelled along with the thread, so copies of a token share one state.
  // The check before it rules out a token that was cancelled from the beginning.
  rig.manager.cancel(id);
  EXPECT_TRUE(seen[0].cancel.isCancelled());
}

}  // namespace
}  // namespace kestro
