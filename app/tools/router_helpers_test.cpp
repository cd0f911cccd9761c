/*
 * Checks the helpers behind the tools: the deadline around a piece of work, the process runner,
 * the record of created documents and the action history. The deadline tests drive time by hand
 * through a ManualScheduler and pump the event loop so that coroutines can go on. The process test
 * starts real programs, and the document test works on files in a temporary home.
 */
#include "app/tools/action_history.h"
#include "app/tools/created_documents.h"
#include "app/tools/deadline.h"
#include "app/tools/process_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"

namespace kestro {
namespace {

using testing::runTask;

// The fixed id makes two calls with the same name compare equal, which the process test relies on
// when it checks that the result carries its call.
ToolCall call(const std::string& name = "highlight_article") {
  return ToolCall("id-1", name, {}, ToolOrigin::builtin(), std::nullopt);
}

// A door a test opens by hand: work that waits on it ignores cancellation. (The awaiter holds
// a pointer: QCoro may copy what it is handed to co_await.)
struct Door {
  bool open = false;
  std::coroutine_handle<> waiter;
  struct Awaiter {
    Door* door;
    bool await_ready() const { return door->open; }
    // There is room for one waiter: a second wait on a closed door would overwrite the first
    // handle, and that coroutine would not be resumed.
    void await_suspend(std::coroutine_handle<> h) { door->waiter = h; }
    void await_resume() {}
  };
  Awaiter wait() { return Awaiter{this}; }
  void openNow() {
    open = true;
    // The handle is cleared before the resume, so the resumed code may wait again without its new
    // handle being wiped afterwards, and a second openNow cannot resume the old one.
    if (waiter) std::exchange(waiter, nullptr).resume();
  }
};

class DeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureCoreApplication(); }
  ManualScheduler scheduler;
  std::function<ToolExecutionResult()> onDeadline = [] { return ToolExecutionResult::failed(call(), "time budget"); };
};

TEST_F(DeadlineTest, WorkThatFinishesFirstAnswersEvenWhenItFailed) {
  auto task = deadlined(scheduler, 15, [](CancellationToken) -> QCoro::Task<ToolExecutionResult> {
    co_return ToolExecutionResult::failed(call(), "the flow's own failure");
  }, onDeadline);
  const ToolExecutionResult result = runTask(std::move(task));
  EXPECT_EQ(result.humanMessage, "the flow's own failure");
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // the timer was cancelled
}

TEST_F(DeadlineTest, WorkThatHonoursCancellationStopsAtTheDeadline) {
  bool sawCancel = false;
  std::optional<ToolExecutionResult> result;
  // The lambda is kept in a named variable because its coroutine reaches the captures through the
  // lambda object, which must live until the coroutine has ended.
  auto wrapper = [&]() -> QCoro::Task<> {
    result = co_await deadlined(scheduler, 15, [&](CancellationToken token) -> QCoro::Task<ToolExecutionResult> {
      co_await token.cancelled();
      sawCancel = true;
      co_return ToolExecutionResult::succeeded(call(), "late");
    }, onDeadline);
  };
  auto task = wrapper();
  // 14.9 of the 15 seconds have passed, so the result must still be missing after the events are
  // processed; the 0.1 further down completes the limit.
  scheduler.advance(14.9);
  testing::processEventsFor(std::chrono::milliseconds(5));
  EXPECT_FALSE(result);
  scheduler.advance(0.1);
  ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(sawCancel);
  // The work did return a success with "late", but it came after the deadline, so the onDeadline
  // result replaces it.
  EXPECT_EQ(result->humanMessage, "time budget");
  EXPECT_FALSE(result->success);
}

TEST_F(DeadlineTest, WorkThatIgnoresCancellationDelaysTheAnswerAndLosesItsResult) {
  Door door;
  std::optional<ToolExecutionResult> result;
  auto wrapper = [&]() -> QCoro::Task<> {
    result = co_await deadlined(scheduler, 15, [&](CancellationToken) -> QCoro::Task<ToolExecutionResult> {
      co_await door.wait();
      co_return ToolExecutionResult::succeeded(call(), "painted");
    }, onDeadline);
  };
  auto task = wrapper();
  // Well past the limit of 15, yet the closed door keeps the work suspended and no answer may
  // appear.
  scheduler.advance(20);
  testing::processEventsFor(std::chrono::milliseconds(5));
  EXPECT_FALSE(result);  // still waiting for the work to return
  // Resumes the work, which returns "painted"; that success is dropped for the deadline's answer.
  door.openNow();
  ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->humanMessage, "time budget");
}

TEST(ProcessTool, ExitStatusStandardErrorAndTheTimeLimit) {
  testing::ensureCoreApplication();
  struct Case {
    std::string script;
    bool success;
    std::string message;
  };
  // The second script shows that the child's text is trimmed and wins over "Exit code 4"; the
  // third shows that standard error is ignored when the exit status is 0.
  const Case cases[] = {
      {"exit 1", false, "Exit code 1"},
      {"echo '  nope  ' >&2; exit 4", false, "nope"},
      {"echo chatter >&2; exit 0", true, "Done."},
  };
  for (const auto& c : cases) {
    const ToolExecutionResult r = runTask(runProcessTool(call("open_app"), "/bin/sh", {"-c", QString::fromStdString(c.script)}, "Done."));
    EXPECT_EQ(r.success, c.success) << c.script;
    EXPECT_EQ(r.humanMessage, c.message) << c.script;
    EXPECT_EQ(r.call, call("open_app"));
  }
  // The child would sleep for 30 seconds, so the limit of 1 second ends it first.
  const ToolExecutionResult hung =
      runTask(runProcessTool(call("open_app"), "/bin/sleep", {"30"}, "Done.", std::chrono::seconds(1)));
  EXPECT_FALSE(hung.success);
  EXPECT_EQ(hung.humanMessage, "sleep didn't finish within 1 seconds and was stopped.");
  const ToolExecutionResult missing = runTask(runProcessTool(call("open_app"), "/no/such/program", {}, "Done."));
  EXPECT_FALSE(missing.success);
  // Checks only that there is some text, since the wording of a start failure comes from the
  // platform layer.
  EXPECT_FALSE(missing.humanMessage.empty());
}

TEST(CreatedDocuments, OnlyFilesTheAssistantMadeAreFoundByTheirAddress) {
  testing::TempHome home;
  const auto file = home.path() / "My Notes" / "plan.md";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  CreatedDocuments documents;
  EXPECT_FALSE(documents.lastCreated());
  documents.markCreated(file.string());
  const std::string base = home.path().string();
  // The scheme matches in any letter case and %20 is decoded to the space in the folder name.
  EXPECT_EQ(documents.sessionCreatedFile("FILE://" + base + "/My%20Notes/plan.md"), file.string());
  // A literal space is accepted too, and "./x/.." is resolved by text alone, as no folder x
  // exists.
  EXPECT_EQ(documents.sessionCreatedFile("file://" + base + "/My Notes/./x/../plan.md"), file.string());
  EXPECT_FALSE(documents.sessionCreatedFile("file://" + base + "/My%20Notes/other.md"));
  // A bare path without the file scheme is not taken as an address, even though the file was
  // marked.
  EXPECT_FALSE(documents.sessionCreatedFile(base + "/My Notes/plan.md"));
  EXPECT_EQ(documents.lastCreated(), file.string());
  std::filesystem::remove(file);
  EXPECT_FALSE(documents.lastCreated());  // deleted since
}

TEST(ActionHistory, NewestFirstAndRawKinds) {
  ActionHistory history;
  EXPECT_FALSE(history.removeLast());
  history.push({ActionHistory::ActionKind::reminder, "r1", "adding reminder 'a'"});
  history.push({ActionHistory::ActionKind::reminder, "r2", "adding reminder 'b'"});
  EXPECT_EQ(history.newest()->identifier, "r2");
  EXPECT_EQ(history.removeLast()->identifier, "r2");
  EXPECT_EQ(history.removeLast()->identifier, "r1");
  EXPECT_TRUE(history.stack().empty());
  EXPECT_EQ(ActionHistory::kindFromRaw("fileMoves"), ActionHistory::ActionKind::fileMoves);
  EXPECT_EQ(ActionHistory::kindFromRaw("calendarOccurrence"), ActionHistory::ActionKind::calendarOccurrence);
  EXPECT_EQ(ActionHistory::rawValue(ActionHistory::ActionKind::calendarOccurrence), "calendarOccurrence");
  // Raw kinds are case-sensitive: "fileMoves" is known, "FileMoves" is not.
  EXPECT_FALSE(ActionHistory::kindFromRaw("FileMoves"));
}

}  // namespace
}  // namespace kestro
