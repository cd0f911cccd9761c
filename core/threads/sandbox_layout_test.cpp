#include "core/threads/sandbox_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro {
namespace {

using SandboxLayout::PathKind;

bool containsRun(const std::vector<std::string>& args, const std::vector<std::string>& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST(SandboxLayout, BubblewrapArgumentsHideCredentialsAndKeepPathsWhole) {
  SandboxLayout::Layout layout;
  layout.projectDir = "/home/a/.local/share/Kestro/Projects/my \"site\" \\x";
  layout.homeDir = "/home/a";
  layout.denied = {{"/home/a/.ssh", PathKind::directory}, {"/home/a/.netrc", PathKind::file},
                   {"/home/a/.aws", PathKind::missing}};
  const std::vector<std::string> args = SandboxLayout::bubblewrapArguments(layout, {"node", "-e", "1; 2"});
  EXPECT_TRUE(containsRun(args, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"}));
  EXPECT_TRUE(containsRun(args, {"--bind", layout.projectDir, layout.projectDir}));
  EXPECT_TRUE(containsRun(args, {"--tmpfs", "/home/a/.ssh"}));
  EXPECT_TRUE(containsRun(args, {"--ro-bind", "/dev/null", "/home/a/.netrc"}));
  EXPECT_FALSE(containsRun(args, {"/home/a/.aws"}));
  EXPECT_TRUE(containsRun(args, {"--unshare-pid", "--die-with-parent", "--new-session"}));
  EXPECT_FALSE(containsRun(args, {"--unshare-net"}));
  EXPECT_TRUE(containsRun(args, {"--chdir", layout.projectDir, "--", "/usr/bin/env", "-u", "PWD", "--", "node", "-e",
                                 "1; 2"}));
  EXPECT_EQ(args.back(), "1; 2");

  layout.network = false;
  layout.homeDir = "/tmp/home-1";
  const std::vector<std::string> closed = SandboxLayout::bubblewrapArguments(layout, {"true"});
  EXPECT_TRUE(containsRun(closed, {"--unshare-net"}));
  // A home inside /tmp stays visible (read-only) under the private /tmp, before the project.
  EXPECT_TRUE(containsRun(closed, {"--tmpfs", "/tmp", "--ro-bind", "/tmp/home-1", "/tmp/home-1", "--bind"}));
}

TEST(WorkspaceCommand, EnvironmentAndOutput) {
  EXPECT_EQ(WorkspaceCommand::environment("/p/site", "/home/a"),
            (std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin"},
                                                {"HOME", "/home/a"},
                                                {"TMPDIR", "/tmp"},
                                                {"npm_config_cache", "/p/site/.npm-cache"},
                                                {"npm_config_update_notifier", "false"},
                                                {"npm_config_fund", "false"},
                                                {"npm_config_audit", "false"},
                                                {"PIP_CACHE_DIR", "/p/site/.pip-cache"},
                                                {"GIT_TERMINAL_PROMPT", "0"},
                                                {"CI", "1"}}));
  EXPECT_EQ(WorkspaceCommand::outputText(""), "");
  EXPECT_EQ(WorkspaceCommand::outputText("\xff\xfe\xfd"), "(non-UTF8 output, 3 bytes)");
  const std::string clipped = WorkspaceCommand::outputText(std::string(20000, 'a'));
  EXPECT_EQ(clipped, std::string(9600, 'a') + "\n\u2026[truncated 8000 of 20000 characters]\u2026\n" + std::string(2400, 'a'));
}

}  // namespace
}  // namespace kestro
