/*
 * Checks the default /proc listing against a process sure to be in it: the test's own.
 */
#include "platform/workspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace kestro::platform {
namespace {

// Overrides just the pure virtual method, so runningApplications() runs the base class's code.
class NoFrontWorkspace final : public Workspace {
 public:
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
};

TEST(Workspace, TheRunningApplicationsAreTheProcessesWithAReadableExecutable) {
  NoFrontWorkspace workspace;
  const std::vector<RunningApplication> running = workspace.runningApplications();
  // /proc/self leads to the calling process, so this matches the link listed under its pid.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const auto me = std::find_if(running.begin(), running.end(),
                               [](const RunningApplication& app) { return app.pid == ::getpid(); });
  // Must stop the test here, since the next lines dereference me.
  ASSERT_NE(me, running.end()) << "this test's own process is running";
  EXPECT_EQ(me->id, self.string());
  EXPECT_EQ(me->name, self.filename().string());
  for (const RunningApplication& app : running) EXPECT_FALSE(app.id.empty()) << app.pid;
}

}  // namespace
}  // namespace kestro::platform
