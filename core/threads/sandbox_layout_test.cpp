#include "core/threads/sandbox_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro {
namespace {

bool containsRun(const std::vector<std::string>& args, const std::vector<std::string>& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

bool contains(const std::vector<std::string>& args, const std::string& word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

SandboxLayout::Layout desktopLayout() {
  SandboxLayout::Layout layout;
  layout.system = {{"/usr", ""}, {"/bin", "usr/bin"}, {"/etc", ""}};
  layout.homeDir = "/home/a";
  layout.projectDir = "/home/a/.local/share/Kestro/Projects/my \"site\" \\x";
  layout.readOnly = {"/home/a/Documents/report.docx"};
  layout.resolvConf = "/run/systemd/resolve/stub-resolv.conf";
  return layout;
}

TEST(SandboxLayout, TheSystemAnEmptyHomeAndTheProjectAreAllThereIs) {
  SandboxLayout::Layout layout = desktopLayout();
  layout.network = false;
  const std::vector<std::string> args = SandboxLayout::bubblewrapArguments(layout, {"node", "-e", "1; 2"});
  // Nothing is shown whole: no bind of "/" and none of /run, /var or the home's contents.
  EXPECT_FALSE(containsRun(args, {"--ro-bind", "/", "/"}));
  EXPECT_FALSE(contains(args, "/run") || contains(args, "/var") || contains(args, "/home/a/.ssh"));
  EXPECT_TRUE(containsRun(args, {"--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin", "--ro-bind", "/etc", "/etc",
                                 "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp",
                                 "--tmpfs", "/home/a", "--ro-bind-try", "/home/a/.gitconfig", "/home/a/.gitconfig",
                                 "--ro-bind-try", layout.readOnly[0], layout.readOnly[0],
                                 "--bind", layout.projectDir, layout.projectDir,
                                 "--remount-ro", "/home/a", "--remount-ro", "/"}));
  EXPECT_TRUE(containsRun(args, {"--unshare-pid", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
                                 "--unshare-net", "--chdir", layout.projectDir, "--", "/usr/bin/env", "-u", "PWD", "-u",
                                 "SHLVL", "--", "node", "-e", "1; 2"}));
  EXPECT_EQ(args.back(), "1; 2");
  // Offline there is no resolver to hand in.
  EXPECT_FALSE(contains(args, "--ro-bind-data"));
  const SandboxLayout::Command offline = SandboxLayout::command(layout, {"true"}, SandboxLayout::Tools{});
  EXPECT_EQ(offline.executable, "/usr/bin/bwrap");
  EXPECT_EQ(offline.arguments, SandboxLayout::bubblewrapArguments(layout, {"true"}));
}

TEST(SandboxLayout, WithTheNetworkALauncherMakesTheNamespaceAndConnectsIt) {
  const SandboxLayout::Layout layout = desktopLayout();
  SandboxLayout::Tools tools;
  tools.userNamespace = false;
  const SandboxLayout::Command online = SandboxLayout::command(layout, {"npm", "install"}, tools);
  EXPECT_EQ(online.executable, "/usr/bin/setpriv");
  ASSERT_GT(online.arguments.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(online.arguments.begin(), online.arguments.begin() + 5),
            (std::vector<std::string>{"--pdeathsig", "KILL", "--", "/bin/bash", "-c"}));
  const std::string& script = online.arguments[5];
  EXPECT_NE(script.find("--disable-host-loopback"), std::string::npos);
  EXPECT_NE(script.find("nameserver 10.0.2.3"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(online.arguments.begin() + 6, online.arguments.begin() + 12),
            (std::vector<std::string>{"kestro-sandbox", "/usr/bin/slirp4netns", "/usr/bin/unshare", "0", "1",
                                      "/usr/bin/bwrap"}));
  const std::vector<std::string> bubblewrap(online.arguments.begin() + 12, online.arguments.end());
  EXPECT_EQ(bubblewrap, SandboxLayout::bubblewrapArguments(layout, {"npm", "install"}));
  // The namespace is the launcher's; the resolver file comes in on descriptor 5, before the
  // project is bound.
  EXPECT_FALSE(contains(bubblewrap, "--unshare-net"));
  EXPECT_TRUE(containsRun(bubblewrap, {"--ro-bind-data", "5", layout.resolvConf, "--bind"}));

  SandboxLayout::Layout noResolver = layout;
  noResolver.resolvConf.clear();
  tools.userNamespace = true;
  const SandboxLayout::Command user = SandboxLayout::command(noResolver, {"true"}, tools);
  EXPECT_EQ(user.arguments[9], "1");
  EXPECT_EQ(user.arguments[10], "0");
  EXPECT_FALSE(contains(user.arguments, "--ro-bind-data"));
}

TEST(SandboxLayout, AProjectHoldingTheHomeAndNoProjectAtAll) {
  SandboxLayout::Layout layout = desktopLayout();
  layout.network = false;
  layout.projectDir = "/home";
  const std::vector<std::string> holding = SandboxLayout::bubblewrapArguments(layout, {"true"});
  EXPECT_FALSE(containsRun(holding, {"--tmpfs", "/home/a"}));
  EXPECT_FALSE(containsRun(holding, {"--remount-ro", "/home/a"}));
  EXPECT_TRUE(containsRun(holding, {"--bind", "/home", "/home"}));

  layout.projectDir.clear();
  const std::vector<std::string> none = SandboxLayout::bubblewrapArguments(layout, {"true"});
  EXPECT_FALSE(contains(none, "--bind"));
  EXPECT_TRUE(containsRun(none, {"--tmpfs", "/home/a"}));
  EXPECT_TRUE(containsRun(none, {"--chdir", "/", "--"}));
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
