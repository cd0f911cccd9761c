#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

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

TEST(ProcessRunner, TimeOutKillsTheWholeProcessGroup) {
  testing::TempHome home;
  auto pidFile = home.path() / "grandchild.pid";
  ProcessRequest req{"/bin/sh", {"-c", QString("sleep 30 & echo $! > %1; wait").arg(QString::fromStdString(pidFile.string()))}};
  req.timeout = std::chrono::milliseconds(300);
  auto r = run(req);
  EXPECT_EQ(r.status, ProcessResult::Status::TimedOut);
  pid_t grandchild = 0;
  std::ifstream(pidFile) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The grandchild may linger as a zombie for a moment; a zombie cannot be signalled usefully
  // but kill(0) still succeeds, so look at its state instead. The kill is delivered
  // asynchronously: on a busy machine the state changes a moment after the runner returns.
  std::string state;
  const bool ended = testing::waitUntil([&] {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, comm;
    stat >> pid >> comm >> state;
    return !stat || state == "Z";
  }, std::chrono::seconds(5));
  EXPECT_TRUE(ended) << "grandchild still running in state " << state;
}

TEST(ProcessRunner, MissingProgramFailsToStart) {
  auto r = run({"/nonexistent/kestro-tool", {}});
  EXPECT_EQ(r.status, ProcessResult::Status::FailedToStart);
  EXPECT_FALSE(r.errorText.isEmpty());
}

}  // namespace
}  // namespace kestro::platform
