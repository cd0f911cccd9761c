#include "core/threads/sandbox_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro {
namespace {

using Arguments = std::vector<std::string>;

bool containsRun(const Arguments& args, const Arguments& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

bool contains(const Arguments& args, const std::string& word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

SandboxLayout::Layout desktopLayout() {
  SandboxLayout::Layout layout;
  layout.parent = 4242;
  layout.system = {{"/usr", ""}, {"/bin", "usr/bin"}, {"/etc", ""}};
  layout.homeDir = "/home/a";
  layout.projectDir = "/home/a/.local/share/Kestro/Projects/my \"site\" \\x";
  layout.readOnly = {"/home/a/Documents/report.docx"};
  layout.resolvConf = "/run/systemd/resolve/stub-resolv.conf";
  layout.gitConfig = "[user]\n\tname = \"A\"\n";
  layout.hostnameFile = "/etc/hostname";
  layout.machineIdFile = "/etc/machine-id";
  layout.machineId = "0123456789abcdef0123456789abcdef";
  layout.hiddenProcFiles = SandboxLayout::procHidden();
  return layout;
}

using Inputs = std::vector<std::pair<int, std::string>>;

// The host's name and machine identifier, as every command is shown them.
Inputs identityInputs() {
  return {{9, "kestro-sandbox\n"}, {10, "0123456789abcdef0123456789abcdef\n"}};
}

Inputs joined(Inputs first, const Inputs& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

SandboxLayout::Tools tools() {
  SandboxLayout::Tools tools;
  tools.launcher = "/opt/kestro/kestro-sandbox";
  return tools;
}

// The home is the run's own: empty, writable and bounded, as /tmp is (only its .gitconfig is
// read-only); the system is read-only.
TEST(SandboxLayout, TheSystemAnEmptyHomeAndTheProjectAreAllThereIs) {
  SandboxLayout::Layout layout = desktopLayout();
  layout.network = false;
  const Arguments args = SandboxLayout::bubblewrapArguments(layout, {"node", "-e", "1; 2"});
  // Nothing is shown whole: no bind of "/" and none of /run, /var or the home's contents (its
  // .gitconfig is made, not bound).
  EXPECT_FALSE(containsRun(args, {"--ro-bind", "/", "/"}));
  EXPECT_FALSE(contains(args, "/run") || contains(args, "/var") || contains(args, "/home/a/.ssh"));
  EXPECT_FALSE(containsRun(args, {"/home/a/.gitconfig", "/home/a/.gitconfig"}));
  EXPECT_TRUE(containsRun(args, {"--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin", "--ro-bind", "/etc", "/etc",
                                 "--ro-bind-data", "9", "/etc/hostname", "--ro-bind-data", "10", "/etc/machine-id",
                                 "--dev", "/dev", "--size", "268435456", "--tmpfs", "/dev/shm", "--proc", "/proc",
                                 "--ro-bind-try", "/proc/sys", "/proc/sys",
                                 "--ro-bind-try", "/proc/sysrq-trigger", "/proc/sysrq-trigger",
                                 "--ro-bind-try", "/proc/irq", "/proc/irq", "--ro-bind-try", "/proc/bus", "/proc/bus",
                                 "--ro-bind", "/dev/null", "/proc/keys", "--ro-bind", "/dev/null", "/proc/key-users",
                                 "--size", "1073741824", "--tmpfs", "/tmp",
                                 "--size", "1073741824", "--tmpfs", "/home/a",
                                 "--ro-bind-data", "6", "/home/a/.gitconfig",
                                 "--ro-bind-try", layout.readOnly[0], layout.readOnly[0],
                                 "--bind", layout.projectDir, layout.projectDir,
                                 "--remount-ro", "/dev", "--remount-ro", "/"}));
  EXPECT_FALSE(containsRun(args, {"--remount-ro", "/home/a"}));
  EXPECT_TRUE(containsRun(args, {"--unshare-user", "--disable-userns", "--unshare-pid", "--as-pid-1", "--unshare-ipc", "--unshare-net",
                                 "--unshare-uts", "--hostname", "kestro-sandbox", "--unshare-cgroup-try",
                                 "--die-with-parent", "--new-session", "--cap-drop", "ALL", "--chdir", layout.projectDir,
                                 "--", "/usr/bin/env", "-u", "PWD", "--", "node", "-e", "1; 2"}));
  EXPECT_EQ(args.back(), "1; 2");
  // Offline there is no resolver to hand in, and no identity of its own to give.
  EXPECT_FALSE(contains(args, "5") || contains(args, "/etc/passwd") || contains(args, "--unsetenv"));

  // Without a scope the launcher bounds the sandbox's tasks itself; it checks that its parent is
  // the process that asked for it.
  const SandboxLayout::Command offline = SandboxLayout::command(layout, {"true"}, tools());
  EXPECT_EQ(offline.executable, "/opt/kestro/kestro-sandbox");
  Arguments expected{"--parent", "4242", "--tasks", "2048", "--", "/usr/bin/bwrap"};
  const Arguments bubblewrap = SandboxLayout::bubblewrapArguments(layout, {"true"});
  expected.insert(expected.end(), bubblewrap.begin(), bubblewrap.end());
  EXPECT_EQ(offline.arguments, expected);
  EXPECT_EQ(offline.inputs, joined({{6, layout.gitConfig}}, identityInputs()));

  // Nothing to hand in: no git identity, and a host without a name or machine identifier of its own.
  layout.gitConfig.clear();
  layout.hostnameFile.clear();
  layout.machineIdFile.clear();
  EXPECT_FALSE(contains(SandboxLayout::bubblewrapArguments(layout, {"true"}), "--ro-bind-data"));
  EXPECT_TRUE(SandboxLayout::command(layout, {"true"}, tools()).inputs.empty());
}

TEST(SandboxLayout, WithTheNetworkTheLauncherConnectsSlirp4netns) {
  const SandboxLayout::Layout layout = desktopLayout();
  const SandboxLayout::Command online = SandboxLayout::command(layout, {"npm", "install"}, tools());
  EXPECT_EQ(online.executable, "/opt/kestro/kestro-sandbox");
  ASSERT_GT(online.arguments.size(), 8u);
  EXPECT_EQ(Arguments(online.arguments.begin(), online.arguments.begin() + 8),
            (Arguments{"--parent", "4242", "--tasks", "2048", "--slirp4netns", "/usr/bin/slirp4netns", "--",
                       "/usr/bin/bwrap"}));
  const Arguments bubblewrap(online.arguments.begin() + 8, online.arguments.end());
  EXPECT_EQ(bubblewrap, SandboxLayout::bubblewrapArguments(layout, {"npm", "install"}));
  // The network namespace is the launcher's; the resolver file comes in on descriptor 5, before
  // the project is bound. The command waits for the launcher's word that the network is up.
  EXPECT_FALSE(contains(bubblewrap, "--unshare-net"));
  EXPECT_TRUE(containsRun(bubblewrap, {"--", "/bin/sh", "-c", "read -r up <&4 || exit 125; exec 4<&- \"$@\"",
                                       "kestro-sandbox", "/usr/bin/env", "-u", "PWD", "--", "npm", "install"}));
  EXPECT_TRUE(containsRun(bubblewrap, {"--ro-bind-data", "5", layout.resolvConf, "--bind"}));
  EXPECT_EQ(online.inputs, joined({{5, "nameserver 10.0.2.3\n"}, {6, layout.gitConfig}}, identityInputs()));

  SandboxLayout::Layout noResolver = layout;
  noResolver.resolvConf.clear();
  const SandboxLayout::Command user = SandboxLayout::command(noResolver, {"true"}, tools());
  EXPECT_FALSE(contains(user.arguments, "5"));
  EXPECT_EQ(user.inputs, joined({{6, layout.gitConfig}}, identityInputs()));
}

// Root's command runs as the sandbox's own user: the launcher stages the read-only places and the
// project (in that order) and bubblewrap binds them from there; the user database names the user.
TEST(SandboxLayout, RootsCommandRunsAsTheSandboxesOwnUser) {
  SandboxLayout::Layout layout = desktopLayout();
  layout.homeDir = "/root";
  layout.projectDir = "/root/.local/share/Kestro/Projects/site";
  layout.readOnly = {"/root/.local/share/Kestro/PyLibs", "/root/bin/agent"};
  layout.identity = 80000;
  layout.passwd = "root:x:0:0::/root:/bin/sh\nkestro-sandbox:x:80000:80000::/root:/bin/sh\n";
  layout.group = "root:x:0:\nkestro-sandbox:x:80000:\n";
  layout.network = false;
  const SandboxLayout::Command command = SandboxLayout::command(layout, {"true"}, tools());
  EXPECT_EQ(Arguments(command.arguments.begin(), command.arguments.begin() + 16),
            (Arguments{"--parent", "4242", "--tasks", "2048", "--as", "80000", "--staging", "/run", "--stage",
                       layout.readOnly[0], "--stage", layout.readOnly[1], "--stage", layout.projectDir, "--",
                       "/usr/bin/bwrap"}));
  const Arguments& args = command.arguments;
  EXPECT_TRUE(containsRun(args, {"--ro-bind", "/etc", "/etc", "--ro-bind-data", "7", "/etc/passwd", "--ro-bind-data", "8",
                                 "/etc/group", "--ro-bind-data", "9", "/etc/hostname"}));
  EXPECT_TRUE(containsRun(args, {"--ro-bind-try", "/run/0", layout.readOnly[0], "--ro-bind-try", "/run/1",
                                 layout.readOnly[1], "--bind", "/run/2", layout.projectDir}));
  EXPECT_TRUE(containsRun(args, {"--chdir", layout.projectDir}));
  EXPECT_EQ(command.inputs, joined({{6, layout.gitConfig}, {7, layout.passwd}, {8, layout.group}}, identityInputs()));
}

// Where the desktop's systemd makes scopes, the launcher runs in one that caps memory and tasks
// (and bounds no tasks itself); the variables that found the user's manager do not reach the
// command.
TEST(SandboxLayout, AScopeCapsTheSandboxWhereSystemdMakesOne) {
  SandboxLayout::Layout layout = desktopLayout();
  layout.launcherVariables = {"XDG_RUNTIME_DIR"};
  SandboxLayout::Tools scoped = tools();
  scoped.systemdRun = "/usr/bin/systemd-run";
  const SandboxLayout::Command user = SandboxLayout::command(layout, {"true"}, scoped);
  EXPECT_EQ(user.executable, "/usr/bin/systemd-run");
  EXPECT_EQ(Arguments(user.arguments.begin(), user.arguments.begin() + 11),
            (Arguments{"--user", "--scope", "--quiet", "--collect", "--property=MemoryMax=4G",
                       "--property=TasksMax=2048", "--", "/opt/kestro/kestro-sandbox", "--parent", "4242",
                       "--slirp4netns"}));
  EXPECT_TRUE(containsRun(user.arguments, {"--unsetenv", "XDG_RUNTIME_DIR", "--chdir"}));
  scoped.userManager = false;
  EXPECT_EQ(SandboxLayout::command(layout, {"true"}, scoped).arguments.front(), "--scope");
}

TEST(SandboxLayout, AProjectHoldingTheHomeAndNoProjectAtAll) {
  SandboxLayout::Layout layout = desktopLayout();
  layout.network = false;
  layout.projectDir = "/home";
  const Arguments holding = SandboxLayout::bubblewrapArguments(layout, {"true"});
  EXPECT_FALSE(containsRun(holding, {"--tmpfs", "/home/a"}));
  EXPECT_FALSE(containsRun(holding, {"--remount-ro", "/home/a"}));
  EXPECT_FALSE(contains(holding, "/home/a/.gitconfig"));
  EXPECT_TRUE(containsRun(holding, {"--bind", "/home", "/home"}));
  EXPECT_EQ(SandboxLayout::command(layout, {"true"}, tools()).inputs, identityInputs());

  layout.projectDir.clear();
  const Arguments none = SandboxLayout::bubblewrapArguments(layout, {"true"});
  EXPECT_FALSE(contains(none, "--bind"));
  EXPECT_TRUE(containsRun(none, {"--tmpfs", "/home/a"}));
  EXPECT_TRUE(containsRun(none, {"--chdir", "/", "--"}));
}

TEST(SandboxLayout, GitsIdentityAndNothingElse) {
  using namespace std::string_literals;
  struct Case {
    std::string output;  // git config -z --get-regexp's
    std::string config;
  };
  const std::vector<Case> cases{
      {"user.name\nJane Doe\0user.email\njane@example.com\0"s,
       "[user]\n\tname = \"Jane Doe\"\n\temail = \"jane@example.com\"\n"},
      // Quotes and backslashes escaped; a line break (which would end the value) dropped.
      {"user.name\nJ \"JD\" \\ D\nx\0"s, "[user]\n\tname = \"J \\\"JD\\\" \\\\ Dx\"\n"},
      // The last of each wins (a later file, an include); other keys are never asked for.
      {"user.email\nold@x\0user.email\nnew@x\0"s, "[user]\n\temail = \"new@x\"\n"},
      {"", ""},
      {"user.signingkey\nABC\0"s, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SandboxLayout::gitConfig(c.output), c.config) << c.output;
}

TEST(SandboxLayout, TheSandboxesUserIsNamedOnce) {
  EXPECT_EQ(SandboxLayout::withSandboxUser("root:x:0:0:root:/root:/bin/bash", 80000, "/root"),
            "root:x:0:0:root:/root:/bin/bash\nkestro-sandbox:x:80000:80000:Kestro sandbox:/root:/bin/sh\n");
  const std::string named = "root:x:0:0:root:/root:/bin/bash\nother:x:80000:80000::/:/bin/sh\n";
  EXPECT_EQ(SandboxLayout::withSandboxUser(named, 80000, "/root"), named);
  EXPECT_EQ(SandboxLayout::withSandboxGroup("root:x:0:\n", 80000), "root:x:0:\nkestro-sandbox:x:80000:\n");
  EXPECT_EQ(SandboxLayout::withSandboxGroup("root:x:0:\nx:x:80000:\n", 80000), "root:x:0:\nx:x:80000:\n");
}

// Root's sandbox user: the same number on the same machine every time, another machine's
// elsewhere in the range; never one that is taken, going on around the range past those that are.
TEST(SandboxLayout, RootsSandboxUserIsAFreeNumberOfThisMachines) {
  const auto none = [](unsigned) { return false; };
  const std::optional<unsigned> here = SandboxLayout::chooseSandboxUid("4c4c4544003510318051b4c04f395a32\n", none);
  ASSERT_TRUE(here);
  EXPECT_GE(*here, 65536u);
  EXPECT_LT(*here, 100000u);
  EXPECT_EQ(SandboxLayout::chooseSandboxUid("4c4c4544003510318051b4c04f395a32", none), here);
  EXPECT_NE(SandboxLayout::chooseSandboxUid("9f2e0c1d7a6b4e3f8a1b2c3d4e5f6a7b", none), here);

  // The taken ones are passed over, around the end of the range too.
  const auto takenFrom = [](unsigned first) { return [first](unsigned id) { return id >= first; }; };
  EXPECT_EQ(SandboxLayout::chooseSandboxUid("4c4c4544003510318051b4c04f395a32", takenFrom(*here)), 65536u);
  const auto onlyOne = [](unsigned id) { return id != 70001; };
  EXPECT_EQ(SandboxLayout::chooseSandboxUid("x", onlyOne), 70001u);
  const auto near = [&](unsigned id) { return id == *here || id == *here + 1; };
  EXPECT_EQ(SandboxLayout::chooseSandboxUid("4c4c4544003510318051b4c04f395a32", near), *here + 2);
  EXPECT_EQ(SandboxLayout::chooseSandboxUid("", [](unsigned) { return true; }), std::nullopt);
}

TEST(SandboxLayout, SubordinateRanges) {
  const std::string file =
      "alice:100000:65536\n# a comment\nbob:165536:1\nbroken:x:5\n\nbig:4000000000:300000000\n"
      "carol:200000:10  \ndave: 300000\t:10\r\n";
  struct Case {
    unsigned id;
    bool held;
  };
  for (const Case& c : {Case{99999, false}, {100000, true}, {165535, true}, {165536, true}, {165537, false},
                        {80000, false}, {4000000000u, true}, {4294967295u, true},
                        {200009, true}, {200010, false}, {300000, true}})
    EXPECT_EQ(SandboxLayout::inSubordinateRange(file, c.id), c.held) << c.id;
  EXPECT_FALSE(SandboxLayout::inSubordinateRange("", 100000));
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
