#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "app/testing/event_loop.h"
#include "app/testing/temp_home.h"

namespace kestro::platform {
namespace {

ProcessResult run(ProcessRequest r) {
  testing::ensureCoreApplication();  // the task starts running as soon as it is created
  return testing::runTask(runProcess(std::move(r)));
}

TEST(ProcessRunner, CollectsBothStreamsAndTheExitCode) {
  auto r = run({"/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, "from stdin"});
  EXPECT_EQ(r.status, ProcessResult::Status::Finished);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.standardOutput, "from stdin");
  EXPECT_EQ(r.standardError, "err\n");
  EXPECT_FALSE(r.succeeded());
}

TEST(ProcessRunner, DrainsLargeOutputOnBothPipesAndCapsIt) {
  // 4 MB on each pipe would dead-lock a runner that reads only one stream at the end.
  ProcessRequest req{"/bin/sh", {"-c", "head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2"}};
  req.maxOutputBytes = 1'000'000;
  auto r = run(req);
  EXPECT_EQ(r.status, ProcessResult::Status::Finished);
  EXPECT_EQ(r.standardOutput.size(), 1'000'000);
  EXPECT_EQ(r.standardError.size(), 1'000'000);
  EXPECT_TRUE(r.outputTruncated);
}

// "R", "S", "Z"...: the state letter in /proc/<pid>/stat; empty once the process is gone.
std::string processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name is in parentheses and may itself hold spaces and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return "";
  return line.substr(close + 2, 1);
}

TEST(ProcessRunner, TimeOutKillsTheWholeProcessGroup) {
  testing::TempHome home;
  auto pidFile = home.path() / "grandchild.pid";
  pid_t grandchild = 0;
  // On a loaded machine the shell may not have started its child before the time limit; then
  // there is nothing to look at, and the same is tried with a longer limit.
  for (int limit = 300; grandchild == 0 && limit <= 4800; limit *= 2) {
    ProcessRequest req{"/bin/sh", {"-c", QString("sleep 30 & echo $! > %1; wait").arg(QString::fromStdString(pidFile.string()))}};
    req.timeout = std::chrono::milliseconds(limit);
    auto r = run(req);
    EXPECT_EQ(r.status, ProcessResult::Status::TimedOut);
    std::ifstream(pidFile) >> grandchild;
  }
  ASSERT_GT(grandchild, 0) << "the shell never started its child";
  // SIGKILL takes effect when the killed process next runs; on a busy machine a runnable
  // grandchild can still show "R" for a while after the group was signalled. Wait until it is
  // gone or a zombie (a zombie is dead, only not yet reaped by its new parent).
  EXPECT_TRUE(testing::waitUntil([&] {
    const std::string state = processState(grandchild);
    return state.empty() || state == "Z";
  })) << "grandchild still running in state " << processState(grandchild);
}

TEST(ProcessRunner, StoppingEarlyKillsTheWholeGroupAndBeforeTheStartRunsNothing) {
  testing::ensureCoreApplication();
  testing::TempHome home;
  const auto pidFile = home.path() / "grandchild.pid";
  std::function<void()> stop;
  ProcessRequest req{"/bin/sh", {"-c", QString("sleep 30 & echo $! > %1; wait").arg(QString::fromStdString(pidFile.string()))}};
  req.onStoppable = [&](std::function<void()> s) { stop = std::move(s); };
  auto running = runProcess(req);
  ASSERT_TRUE(stop);
  pid_t grandchild = 0;
  ASSERT_TRUE(testing::waitUntil([&] {
    std::ifstream(pidFile) >> grandchild;
    return grandchild > 0;
  })) << "the shell never started its child";
  stop();
  const ProcessResult stopped = testing::runTask(std::move(running));
  EXPECT_EQ(stopped.status, ProcessResult::Status::Stopped);
  EXPECT_FALSE(stopped.succeeded());
  EXPECT_TRUE(testing::waitUntil([&] {
    const std::string state = processState(grandchild);
    return state.empty() || state == "Z";
  })) << "grandchild still running in state " << processState(grandchild);
  stop();  // after the end: nothing

  const auto marker = home.path() / "ran";
  ProcessRequest early{"/bin/sh", {"-c", QString("touch %1").arg(QString::fromStdString(marker.string()))}};
  early.onStoppable = [](std::function<void()> s) { s(); };
  EXPECT_EQ(run(early).status, ProcessResult::Status::Stopped);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The end of a process and the end of the wait's limit, both already due when the event loop
// next runs: the waiter wakes once. A wait that answered "not yet" is followed by another on the
// same process, where a second wake of the first would land.
TEST(ProcessRunner, AnEndThatMeetsTheLimitWakesTheWaiterOnce) {
  testing::ensureCoreApplication();
  for (int round = 0; round < 20; ++round) {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(process.waitForStarted(5000));
    int wakes = 0;
    std::optional<bool> answer;
    auto wait = [&]() -> QCoro::Task<> {
      answer = co_await processFinished(process, std::chrono::milliseconds(20));
      ++wakes;
    };
    QCoro::Task<> task = wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both due before any event runs
    ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
    testing::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_EQ(wakes, 1);
    if (!*answer) EXPECT_TRUE(testing::runTask(processFinished(process, std::chrono::seconds(10))));
    // Asked again once it has finished: finished, at once.
    EXPECT_TRUE(testing::runTask(processFinished(process, std::chrono::milliseconds(0))));
  }
}

TEST(ProcessRunner, MissingProgramFailsToStart) {
  auto r = run({"/nonexistent/kestro-tool", {}});
  EXPECT_EQ(r.status, ProcessResult::Status::FailedToStart);
  EXPECT_FALSE(r.errorText.isEmpty());
}

}  // namespace
}  // namespace kestro::platform
