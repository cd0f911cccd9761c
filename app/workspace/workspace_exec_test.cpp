#include "app/workspace/workspace_exec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <thread>

#include <QElapsedTimer>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "app/testing/event_loop.h"
#include "app/testing/fake_http_server.h"
#include "app/testing/temp_home.h"
#include "app/testing/user_session.h"
#include "app/workspace/workspace_test_support.h"
#include "core/fs/atomic_file.h"
#include "core/text/text.h"
#include "core/threads/sandbox_layout.h"
#include "platform/process_runner.h"
#include "platform/process_tree.h"
#include "platform/sim/sim_sandbox.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

class WorkspaceExecOnBubblewrap : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureCoreApplication();
    project_ = home_.path() / "Projects" / "site";
    fs::create_directories(project_);
  }
  WorkspaceExec::Result run(std::vector<std::string> argv, int timeout = 30, bool network = true,
                            fs::path project = {}) {
    WorkspaceExec::Request request;
    request.argv = std::move(argv);
    request.projectDir = project.empty() ? project_ : project;
    request.timeoutSeconds = timeout;
    request.network = network;
    // As long as the command may take (a loaded machine's LibreOffice takes many seconds), and a
    // minute more.
    return testing::runTask(WorkspaceExec::run(std::move(request), testing::realSandbox()),
                            std::chrono::seconds(timeout + 60));
  }

  testing::TempHome kestroHome_;
  testing::ScopedHome home_;
  fs::path project_;
};

// A command writes its project and a home of its own, never the user's: nothing of the user's home
// is there to read (a key in ~/.ssh, a file of ~/.config), and what it writes in its home (as the
// usual tools keep their caches and profiles there) reaches neither the user's home nor the next
// run, which finds its home empty again.
TEST_F(WorkspaceExecOnBubblewrap, WritesOnlyInTheProjectAndAHomeOfItsOwn) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  fs::create_directories(home_.path() / ".ssh");
  fs::create_directories(home_.path() / ".config");
  std::ofstream(home_.path() / ".ssh" / "id_ed25519") << "PRIVATE KEY";
  std::ofstream(home_.path() / ".config" / "settings") << "the user's";
  const std::string script = R"(
    const fs = require('fs');
    const home = process.env.HOME;
    const code = (attempt) => { try { attempt(); return 'ok'; } catch (e) { return e.code; } };
    const earlier = code(() => fs.readFileSync(home + '/.cache/kestro-run/earlier'));
    fs.writeFileSync('made.txt', 'inside');
    const written = code(() => {
      fs.mkdirSync(home + '/.cache/kestro-run', {recursive: true});
      fs.writeFileSync(home + '/.cache/kestro-run/earlier', 'x');
      fs.writeFileSync(home + '/escaped.txt', 'x');
    });
    const key = code(() => fs.readFileSync(home + '/.ssh/id_ed25519', 'utf8'));
    const settings = code(() => fs.readFileSync(home + '/.config/settings', 'utf8'));
    console.log([earlier, written, key, settings].join(' '));
  )";
  for (int run = 0; run < 2; ++run) {
    auto result = this->run({"node", "-e", script});
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->exitStatus, 0) << result->output;
    EXPECT_EQ(result->output, "ENOENT ok ENOENT ENOENT\n") << "run " << run;
  }
  EXPECT_TRUE(fs::exists(project_ / "made.txt"));
  EXPECT_FALSE(fs::exists(home_.path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(home_.path() / ".cache"));
}

TEST_F(WorkspaceExecOnBubblewrap, TheEnvironmentIsExactlyTheCuratedOne) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  auto result = run({"node", "-e", "console.log(JSON.stringify(process.env))"});
  ASSERT_TRUE(result.ok());
  const nlohmann::json seen = nlohmann::json::parse(result->output);
  std::map<std::string, std::string> environment;
  for (const auto& [name, value] : seen.items()) environment[name] = value.get<std::string>();
  EXPECT_EQ(environment, WorkspaceExec::environment(project_));
  EXPECT_EQ(environment.at("HOME"), home_.path().string());
}

TEST_F(WorkspaceExecOnBubblewrap, TheTimeLimitKillsTheWholeTree) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  // Without the network bubblewrap is the process; with it, the launcher that also runs
  // slirp4netns.
  for (bool network : {false, true}) {
    // Unique arguments, so that the search for survivors finds only this test's processes.
    const std::string grandchild = "61." + std::to_string(::getpid()) + std::to_string(network);
    const std::string child = "62." + std::to_string(::getpid()) + std::to_string(network);
    QElapsedTimer clock;
    clock.start();
    auto result = run({"sh", "-c", "echo started; setsid sleep " + grandchild + " & exec sleep " + child}, 2, network);
    const double seconds = clock.elapsed() / 1000.0;
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->output, "started\n");
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 8.0);
    EXPECT_TRUE(testing::waitUntil([&] {
      return !testing::processWithArgumentAlive(grandchild) && !testing::processWithArgumentAlive(child);
    }, std::chrono::seconds(5))) << "network " << network;
  }
}

TEST_F(WorkspaceExecOnBubblewrap, OutputIsCappedDecodedAndClipped) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  auto binary = run({"node", "-e", "process.stdout.write(Buffer.from([0xff, 0xfe, 0xfd]))"});
  ASSERT_TRUE(binary.ok());
  EXPECT_EQ(binary->output, "(non-UTF8 output, 3 bytes)");

  auto huge = run({"node", "-e", "process.stdout.write('a'.repeat(5000000)); console.error('to stderr')"});
  ASSERT_TRUE(huge.ok());
  EXPECT_FALSE(huge->timedOut);
  EXPECT_TRUE(text::contains(huge->output, "\n\u2026[truncated 4182304 of 4194304 characters]\u2026\n"));
  EXPECT_EQ(text::characterCount(huge->output), 12000 + text::characterCount("\n\u2026[truncated 4182304 of 4194304 characters]\u2026\n"));

  auto failing = run({"node", "-e", "console.log('out'); console.error('err'); process.exit(2)"});
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(failing->exitStatus, 2);
  EXPECT_EQ(failing->output, "out\nerr\n");
}

TEST_F(WorkspaceExecOnBubblewrap, APathWithSpacesQuotesAndBackslashesWorks) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  const fs::path odd = home_.path() / "Projects" / "my \"odd\" \\ folder";
  fs::create_directories(odd);
  auto result = run({"node", "-e", "require('fs').writeFileSync('x.txt', process.cwd())"}, 30, true, odd);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->exitStatus, 0) << result->output;
  std::ifstream in(odd / "x.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), odd.string());
}

// With the network the command reaches the outside world (here a server on another address of
// this machine) but never this machine's loopback; without it, nothing.
TEST_F(WorkspaceExecOnBubblewrap, TheNetworkFollowsThePolicyAndNeverReachesTheLoopback) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::FakeHttpServer loopback;
  loopback.on("GET", "/ping", testing::FakeResponse::json(R"({"pong":true})"));
  const std::optional<QHostAddress> address = testing::FakeHttpServer::otherLocalAddress();
  if (!address) GTEST_SKIP() << "this machine has no address besides the loopback one to serve from";
  testing::FakeHttpServer outside(*address);
  outside.on("GET", "/ping", testing::FakeResponse::json(R"({"pong":true})"));
  const std::string loopbackUrl = loopback.url("/ping").toString().toStdString();
  const std::string outsideUrl = outside.url("/ping").toString().toStdString();
  auto open = run({"curl", "-sS", "-m", "20", outsideUrl});
  ASSERT_TRUE(open.ok()) << open.error().description();
  EXPECT_EQ(open->exitStatus, 0) << open->output;
  EXPECT_EQ(open->output, R"({"pong":true})");
  for (bool network : {true, false}) {
    auto refused = run({"curl", "-sS", "-m", "20", loopbackUrl}, 30, network);
    ASSERT_TRUE(refused.ok());
    EXPECT_NE(refused->exitStatus, 0) << network;
    EXPECT_TRUE(text::contains(refused->output, "Failed to connect")) << refused->output;
  }
  auto closed = run({"curl", "-sS", "-m", "20", outsideUrl}, 30, false);
  ASSERT_TRUE(closed.ok());
  EXPECT_NE(closed->exitStatus, 0);
  EXPECT_TRUE(text::contains(closed->output, "Failed to connect")) << closed->output;
  EXPECT_EQ(loopback.requestCount(), 0u);
  EXPECT_EQ(outside.requestCount(), 1u);
}

// As root (which CI is) and as an ordinary user (the *_unprivileged entry), with the network and
// without: no sysctl opens for writing, no secret of /etc is read, the host's shared memory is
// neither listed nor attached, the host's name and machine identifier stay its own, no further
// user namespace can be made, git's tokens stay home while a commit in the project still carries
// the user's name and email, the session keyring's canary is not found and no key can be added,
// no set-user-ID or set-group-ID bit can be set, also through io_uring (and none is on anything
// in the project afterwards), no FIFO or socket is made in the project, no socket of the AF_VSOCK
// or AF_ALG families is made (the filter refuses them, before the kernel looks) nor a raw packet
// socket, the command is its sandbox's first process, with no other's memory or descriptors in
// its reach, and the keys' names are not listed. Outside any sandbox the same probe finds every
// way in.
TEST_F(WorkspaceExecOnBubblewrap, TheCommandHasNoPrivilegeOverTheHost) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::HostExposure host(home_.path());
  const auto findings = [&](platform::Sandbox& sandbox, bool network, const fs::path& folder) {
    WorkspaceExec::Request request{{"python3", "-c", host.probe()}, folder, 120, {}, network};
    const WorkspaceExec::Result result = testing::runTask(WorkspaceExec::run(std::move(request), sandbox),
                                                          std::chrono::seconds(180));
    EXPECT_TRUE(result.ok()) << result.error().description();
    if (!result.ok()) return std::set<std::string>{"(not started)"};
    EXPECT_EQ(result->exitStatus, 0) << result->output;
    return testing::HostExposure::findings(result->output);
  };
  platform::SimSandbox unconfined;
  const fs::path elsewhere = home_.path() / "Projects" / "unconfined";
  fs::create_directories(elsewhere);
  const std::set<std::string> outside = findings(unconfined, true, elsewhere);
  const std::set<std::string> every = host.everyWay();
  EXPECT_TRUE(std::includes(outside.begin(), outside.end(), every.begin(), every.end()))
      << ::testing::PrintToString(outside);
  EXPECT_FALSE(testing::setIdFiles(elsewhere).empty());
  for (bool network : {false, true}) {
    EXPECT_EQ(findings(testing::realSandbox(), network, project_), host.sandboxedWays()) << "network " << network;
    EXPECT_EQ(testing::setIdFiles(project_), std::vector<std::string>{}) << "network " << network;
  }
}

// Run only as the child of NoCommandOutlivesItsRunWhicheverProcessIsKilled: runs a command in the
// sandbox, as Kestro runs a workspace command, until it is killed or ends.
TEST(WorkspaceExecRunnerChild, RunsACommandUntilKilled) {
  const char* project = std::getenv("KESTRO_RUNNER_PROJECT");
  if (project == nullptr) GTEST_SKIP() << "runs only as the child of NoCommandOutlivesItsRunWhicheverProcessIsKilled";
  testing::ensureCoreApplication();
  WorkspaceExec::Request request{{"python3", "-c", std::getenv("KESTRO_RUNNER_SCRIPT"), std::getenv("KESTRO_RUNNER_MARKER")},
                                 project, 600, {}, std::string_view(std::getenv("KESTRO_RUNNER_NETWORK")) == "1"};
  testing::runTask(WorkspaceExec::run(std::move(request), testing::realSandbox()), std::chrono::seconds(600));
}

// The processes descending from `root` (itself not included) whose name is `name`.
std::vector<pid_t> descendantsNamed(pid_t root, const std::string& name) {
  std::vector<pid_t> found;
  for (const platform::ProcessEntry& entry : platform::descendantsOf(platform::processTable(), {root})) {
    const std::string comm = kestro::fs::readFile("/proc/" + std::to_string(entry.pid) + "/comm").value_or("");
    if (entry.alive() && comm.substr(0, comm.find('\n')) == name) found.push_back(entry.pid);
  }
  return found;
}

// A command that tries to clear and then to change its own parent-death signal (as its sandbox's
// first process it holds bubblewrap's, SIGKILL), ignores every signal it can and leaves a
// grandchild in a session of its own (a double fork), both writing into the project, is gone,
// grandchild and all, once any one of the processes that run it is killed from outside (a crash,
// the user's kill, a tool that kills by name, the kernel's for want of memory): the process that
// ran it (Kestro), the launcher or bubblewrap, with the network and without. Nothing else would
// end it: the runner counts the run as ended once the launcher has, and no time limit is left.
TEST_F(WorkspaceExecOnBubblewrap, NoCommandOutlivesItsRunWhicheverProcessIsKilled) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  const std::string script = "import ctypes, os, signal, time\n"
                             "libc = ctypes.CDLL(None, use_errno=True)\n"
                             "cleared = libc.prctl(1, 0, 0, 0, 0)\n"  // PR_SET_PDEATHSIG
                             "changed = libc.prctl(1, signal.SIGTERM, 0, 0, 0)\n"
                             "held = ctypes.c_int(-1)\n"
                             "libc.prctl(2, ctypes.byref(held), 0, 0, 0)\n"  // PR_GET_PDEATHSIG
                             "for number in range(1, signal.NSIG):\n"
                             "    try:\n"
                             "        signal.signal(number, signal.SIG_IGN)\n"
                             "    except (OSError, ValueError):\n"
                             "        pass\n"
                             "def beat(name):\n"
                             "    while True:\n"
                             "        with open(name, 'a') as beats:\n"
                             "            beats.write('.')\n"
                             "        time.sleep(0.05)\n"
                             "if os.fork() == 0:\n"
                             "    os.setsid()\n"
                             "    if os.fork() == 0:\n"
                             "        beat('grandchild-heartbeats')\n"
                             "    os._exit(0)\n"
                             "open('cleared', 'w').write('%d %d %d' % (cleared, changed, held.value))\n"
                             "beat('heartbeats')\n";
  // Whom the test kills: the runner (as Kestro), or the one of its descendants of that name.
  for (const char* victim : {"runner", "kestro-sandbox", "bwrap"}) {
    for (bool network : {false, true}) {
      SCOPED_TRACE(std::string(victim) + (network ? ", with the network" : ", offline"));
      const std::string marker = std::string("kestro-orphan-") + std::to_string(::getpid()) + "-" + victim +
                                 (network ? "-online" : "-offline");
      for (const char* file : {"heartbeats", "grandchild-heartbeats", "cleared"}) fs::remove(project_ / file);
      QProcess runner;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("KESTRO_RUNNER_PROJECT", QString::fromStdString(project_.string()));
      environment.insert("KESTRO_RUNNER_SCRIPT", QString::fromStdString(script));
      environment.insert("KESTRO_RUNNER_MARKER", QString::fromStdString(marker));
      environment.insert("KESTRO_RUNNER_NETWORK", network ? "1" : "0");
      runner.setProcessEnvironment(environment);
      runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      // Killed with this process, should it die before it ends the runner itself.
      runner.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
      runner.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WorkspaceExecRunnerChild.RunsACommandUntilKilled"});
      ASSERT_TRUE(runner.waitForStarted());
      // The command and its grandchild run, its parent-death signal as bubblewrap set it.
      ASSERT_TRUE(testing::waitUntil([&] {
        std::error_code missing;
        return fs::file_size(project_ / "heartbeats", missing) >= 3 && !missing &&
               fs::file_size(project_ / "grandchild-heartbeats", missing) >= 3 && !missing;
      }, std::chrono::seconds(120))) << runner.readAllStandardOutput().toStdString();
      EXPECT_EQ(kestro::fs::readFile(project_ / "cleared").value_or(""), "-1 -1 9");
      // (The launcher's and bubblewrap's arguments hold the command line too.)
      ASSERT_GE(testing::processesWithArgument(marker).size(), 2u);
      if (std::string_view(victim) == "runner") {
        runner.kill();
      } else {
        const std::vector<pid_t> named = descendantsNamed(static_cast<pid_t>(runner.processId()), victim);
        ASSERT_EQ(named.size(), 1u) << victim;
        ASSERT_EQ(::kill(named.front(), SIGKILL), 0);
      }
      QElapsedTimer sinceKill;
      sinceKill.start();
      const bool gone = testing::waitUntil([&] { return !testing::processWithArgumentAlive(marker); }, std::chrono::seconds(10));
      const qint64 took = sinceKill.elapsed();
      EXPECT_TRUE(gone) << "the command outlived its run";
      if (gone) std::cout << "[   NOTE   ] the command was gone " << took << " ms after the kill of the " << victim << "\n";
      // The runner ends by itself once its run has: a kill of its launcher or bubblewrap is the
      // end of its command.
      EXPECT_TRUE(runner.state() == QProcess::NotRunning || runner.waitForFinished(60000));
      // What a failure left running.
      for (pid_t pid : testing::processesWithArgument(marker)) ::kill(pid, SIGKILL);
    }
  }
}

// The sandbox's command line for `argv` in the project, as WorkspaceExec makes it.
platform::ChildProcess::Command sandboxed(const fs::path& project, std::vector<std::string> argv, bool network) {
  platform::SandboxRequest request;
  request.argv = std::move(argv);
  request.projectDir = project.string();
  request.homeDir = std::getenv("HOME");
  request.environment = WorkspaceExec::environment(project);
  request.network = network;
  platform::ChildProcess::Command command = testing::realSandbox().command(request);
  command.mergeStderr = true;
  return command;
}

// Everything a child prints, and its exit status, once it has ended (within `limit`).
std::pair<std::string, std::optional<int>> finished(platform::ChildProcess& child,
                                                     std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{child.stdoutFd(), POLLIN, 0};
    ::poll(&readable, 1, 100);
    const platform::ChildProcess::ReadResult read = child.read(buffer, sizeof buffer);
    if (read.kind == platform::ChildProcess::ReadResult::Kind::data) output.append(buffer, read.size);
    else if (read.kind != platform::ChildProcess::ReadResult::Kind::wouldBlock && child.hasExited()) break;
  }
  return {output, child.exitStatus()};
}

// The launcher's parent-death signal follows the thread that forked it, not the process: a
// launcher started from a thread that ends at once keeps its command, which runs to its end, with
// the network and without (it is forked by a thread that lasts as long as the process).
TEST_F(WorkspaceExecOnBubblewrap, ALauncherStartedFromAThreadThatEndsKeepsItsCommand) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  for (bool network : {false, true}) {
    fs::remove(project_ / "finished");
    const platform::ChildProcess::Command command =
        sandboxed(project_, {"sh", "-c", "sleep 1; echo finished > finished; echo ran"}, network);
    std::unique_ptr<platform::ChildProcess> child;
    std::thread([&] {
      auto started = platform::ChildProcess::start(command);
      if (auto* made = std::get_if<std::unique_ptr<platform::ChildProcess>>(&started)) child = std::move(*made);
    }).join();
    ASSERT_TRUE(child) << "network " << network;
    const auto [output, status] = finished(*child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "ran\n");
    EXPECT_TRUE(fs::exists(project_ / "finished")) << "network " << network;
  }
}

// The launcher is told which process asks for the sandbox, and checks that it is its parent once
// its parent-death signal is set: one whose parent is already another (here a shell between
// them; a Kestro that ended before the launcher started, whose launcher init has taken) ends at
// once, the command never started.
TEST_F(WorkspaceExecOnBubblewrap, ALauncherWhoseParentIsNotTheAskerEndsAtOnce) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  for (bool network : {false, true}) {
    platform::ChildProcess::Command command = sandboxed(project_, {"sh", "-c", "echo ran > ran"}, network);
    command.arguments.insert(command.arguments.begin(), {"-c", "\"$@\"; status=$?; exit $status", "sh", command.executable});
    command.executable = "/bin/sh";
    auto started = platform::ChildProcess::start(command);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::ChildProcess>>(started));
    const auto [output, status] = finished(*std::get<std::unique_ptr<platform::ChildProcess>>(started));
    EXPECT_EQ(status, SandboxLayout::setupFailedStatus) << output;
    EXPECT_TRUE(text::contains(output, "its parent is not the process")) << output;
    EXPECT_FALSE(fs::exists(project_ / "ran")) << "network " << network;
  }
}

// Root's command is shown its project by a launcher with root's rights: a symbolic link anywhere
// on the project's path (one a command left in the project in an earlier run, say) would have it
// show whatever the link leads to, read-write. Such a path is refused, the command not started,
// and nothing is written where the link leads. (An ordinary user's sandbox is made with the
// user's own rights, which a link does not add to.)
TEST_F(WorkspaceExecOnBubblewrap, RootsProjectPathHoldingALinkIsRefused) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  if (::geteuid() != 0) GTEST_SKIP() << "links on the way matter to root's sandbox alone";
  const fs::path elsewhere = home_.path() / "root-only";
  fs::create_directories(elsewhere / "inner");
  fs::create_directory_symlink(elsewhere, project_ / "planted-link");
  for (const fs::path& project : {project_ / "planted-link", project_ / "planted-link" / "inner"}) {
    const WorkspaceExec::Result result = run({"sh", "-c", "echo written > reached"}, 30, false, project);
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_NE(result->exitStatus, 0) << project;
    EXPECT_TRUE(text::contains(result->output, "symbolic link")) << result->output;
  }
  EXPECT_FALSE(fs::exists(elsewhere / "reached"));
  EXPECT_FALSE(fs::exists(elsewhere / "inner" / "reached"));
  // The same folders by their own paths are shown.
  const WorkspaceExec::Result direct = run({"sh", "-c", "echo written > reached"}, 30, false, elsewhere / "inner");
  ASSERT_TRUE(direct.ok()) << direct.error().description();
  EXPECT_EQ(direct->exitStatus, 0) << direct->output;
  EXPECT_TRUE(fs::exists(elsewhere / "inner" / "reached"));
}

// The programs commands and document scripts run work under the system-call filter (threads,
// child processes, a commit, a conversion, the C library's look-ups of interfaces and addresses
// over netlink): Python, node, git, pandoc and LibreOffice, with their defaults (LibreOffice makes
// its profile in the home, npm its configuration).
TEST_F(WorkspaceExecOnBubblewrap, TheUsualToolsRunUnderTheFilter) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  const std::string script =
      "set -e\n"
      "python3 -c 'import threading, subprocess; t = threading.Thread(target=print, args=(\"python\",)); t.start(); "
      "t.join(); subprocess.run([\"true\"], check=True)'\n"
      "node -e 'require(\"child_process\").execFileSync(\"true\"); console.log(\"node\")'\n"
      "git init -q repository\n"
      "echo text > repository/file\n"
      "git -C repository add file\n"
      "git -C repository -c user.name=A -c user.email=a@example.com commit -q -m committed\n"
      "git -C repository log --format=%s\n"
      "printf '# Title\\n\\nSome text.\\n' > memo.md\n"
      "pandoc memo.md -o memo.docx && echo pandoc\n"
      "soffice --headless --norestore --convert-to pdf memo.docx >/dev/null 2>&1 && echo libreoffice\n"
      "[ -d \"$HOME/.config/libreoffice\" ] && echo profile\n"
      "npm config set init-license MIT && npm config get init-license\n"
      "python3 -c 'import socket; socket.if_nameindex(); "
      "socket.getaddrinfo(\"localhost\", 80, flags=socket.AI_ADDRCONFIG); print(\"netlink\")'\n";
  auto result = run({"sh", "-c", script}, 240, false);
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(result->exitStatus, 0) << result->output;
  EXPECT_EQ(result->output, "python\nnode\ncommitted\npandoc\nlibreoffice\nprofile\nMIT\nnetlink\n");
  EXPECT_TRUE(fs::exists(project_ / "memo.pdf"));
}

// The processes this test started, and theirs: the launcher, bubblewrap, the command and, with
// the network, slirp4netns.
std::vector<platform::ProcessEntry> sandboxProcesses() {
  std::vector<platform::ProcessEntry> table = platform::processTable();
  std::erase_if(table, [](const platform::ProcessEntry& entry) { return !entry.alive(); });
  return platform::descendantsOf(table, {::getpid()});
}

// A file of a process's under /proc; empty once the process is gone, as a short-lived one of the
// sandbox's start may be by the time it is read.
std::string processFile(pid_t pid, const char* name) {
  return kestro::fs::readFile("/proc/" + std::to_string(pid) + "/" + name).value_or("");
}

std::string processName(pid_t pid) {
  const std::string comm = processFile(pid, "comm");
  return comm.substr(0, comm.find('\n'));
}

// The four user numbers (real, effective, saved, file system's) of a process, as the host sees them.
std::vector<std::string> processUids(pid_t pid) {
  for (const std::string& line : text::split(processFile(pid, "status"), '\n'))
    if (text::startsWith(line, "Uid:")) return text::splitWhitespace(line.substr(4));
  return {};
}

// A command that runs until the test makes the file "done" in its project; its processes are
// looked at meanwhile.
class WaitingCommand {
 public:
  WaitingCommand(const fs::path& project, bool network, const std::string& marker)
      : project_(project),
        marker_(marker),
        running_(WorkspaceExec::run({{"sh", "-c", "while [ ! -e done ]; do sleep 0.05; done", marker}, project, 120, {},
                                     network},
                                    testing::realSandbox())) {
    // Up once the command runs (and, with the network, slirp4netns has connected it).
    started_ = testing::waitUntil([&] { return command() > 0; }, std::chrono::seconds(60));
  }
  ~WaitingCommand() { finish(); }
  bool started() const { return started_; }
  pid_t command() const {
    for (const platform::ProcessEntry& entry : sandboxProcesses()) {
      const std::string args = processFile(entry.pid, "cmdline");
      // The command's own process (the launcher's arguments hold its command line too).
      if (text::startsWith(args, std::string("sh\0-c\0", 6)) && text::contains(args, std::string("\0", 1) + marker_))
        return entry.pid;
    }
    return 0;
  }
  WorkspaceExec::Result finish() {
    if (finished_) return *finished_;
    std::ofstream(project_ / "done").close();
    finished_ = testing::runTask(std::move(running_), std::chrono::seconds(60));
    fs::remove(project_ / "done");
    return *finished_;
  }

 private:
  fs::path project_;
  std::string marker_;
  QCoro::Task<WorkspaceExec::Result> running_;
  bool started_ = false;
  std::optional<WorkspaceExec::Result> finished_;
};

// Root's command runs as a user number of its own, which no account holds; a process of that
// number outside the sandbox (made here by root) reaches no process of it, with the network and
// without: not the launcher, not bubblewrap (which could show it root's staged project), not the
// command, not slirp4netns. Root itself, as a check that the probe can tell, reaches them.
TEST_F(WorkspaceExecOnBubblewrap, TheSandboxsOwnUserOutsideReachesNothingOfIt) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  if (::geteuid() != 0)
    GTEST_SKIP() << "an ordinary user's command runs as that user, whose other processes own its project anyway";
  // For each process: its root, its working folder and the project through its root; a file
  // planted there. A line for each that worked.
  const std::string probe = "import os, sys\n"
                            "project = sys.argv[1]\n"
                            "for pid in sys.argv[2:]:\n"
                            "    for way in ('/root/', '/cwd/', '/root' + project + '/'):\n"
                            "        try:\n"
                            "            os.listdir('/proc/' + pid + way)\n"
                            "            print('reached', pid, way)\n"
                            "        except OSError:\n"
                            "            pass\n"
                            "    try:\n"
                            "        open('/proc/' + pid + '/root' + project + '/planted', 'w').close()\n"
                            "        print('planted', pid)\n"
                            "    except OSError:\n"
                            "        pass\n";
  for (bool network : {false, true}) {
    WaitingCommand waiting(project_, network, "68." + std::to_string(::getpid()) + std::to_string(network));
    ASSERT_TRUE(waiting.started()) << "network " << network;
    const std::vector<std::string> identity = processUids(waiting.command());
    ASSERT_EQ(identity.size(), 4u);
    const unsigned uid = static_cast<unsigned>(std::stoul(identity[0]));
    EXPECT_NE(uid, 0u);
    EXPECT_EQ(::getpwuid(uid), nullptr) << uid << " is an account's";
    std::vector<std::string> arguments{"-c", probe, project_.string()};
    std::set<std::string> names;
    for (const platform::ProcessEntry& entry : sandboxProcesses()) {
      arguments.push_back(std::to_string(entry.pid));
      names.insert(processName(entry.pid));
    }
    // Offline the launcher has become bubblewrap; with the network it stays, beside slirp4netns.
    std::set<std::string> expected{"bwrap", "sh"};
    if (network) expected.insert({"kestro-sandbox", "slirp4netns"});
    EXPECT_TRUE(std::includes(names.begin(), names.end(), expected.begin(), expected.end()))
        << ::testing::PrintToString(names);
    // What the probe reaches as root, or as the sandbox's user number.
    const auto reached = [&](bool asSandboxUser) {
      platform::ProcessRequest request;
      request.program = "/usr/bin/python3";
      if (asSandboxUser) {
        const QString id = QString::number(uid);
        request.program = "/usr/bin/setpriv";
        request.arguments << "--reuid" << id << "--regid" << id << "--clear-groups" << "--" << "/usr/bin/python3";
      }
      for (const std::string& word : arguments) request.arguments << QString::fromStdString(word);
      request.workingDirectory = "/";
      const platform::ProcessResult result = testing::runTask(platform::runProcess(request));
      EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
      return result.standardOutput.toStdString();
    };
    EXPECT_TRUE(text::contains(reached(false), "reached")) << "root reaches nothing: the probe cannot tell";
    EXPECT_EQ(reached(true), "") << "network " << network;
    fs::remove(project_ / "planted");
    const WorkspaceExec::Result result = waiting.finish();
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->exitStatus, 0) << result->output;
  }
}

// With the network, slirp4netns (which parses every packet the command sends) is never the host's
// root: it runs as the command's own user, root's too. It is in a process group of its own (so
// that the runner's group kill finds the group gone at the end), and ends with the launcher.
TEST_F(WorkspaceExecOnBubblewrap, TheNetworkHelperIsTheCommandsOwnUser) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  WaitingCommand waiting(project_, true, "69." + std::to_string(::getpid()));
  ASSERT_TRUE(waiting.started());
  const std::vector<std::string> command = processUids(waiting.command());
  ASSERT_EQ(command.size(), 4u);
  std::vector<pid_t> helpers;
  pid_t launcher = 0;
  for (const platform::ProcessEntry& entry : sandboxProcesses()) {
    if (processName(entry.pid) == "slirp4netns") helpers.push_back(entry.pid);
    if (entry.parent == ::getpid()) launcher = entry.pid;
  }
  ASSERT_FALSE(helpers.empty());
  ASSERT_GT(launcher, 0);
  for (pid_t helper : helpers) {
    const std::vector<std::string> uids = processUids(helper);
    EXPECT_EQ(uids, std::vector<std::string>(4, command[0])) << "slirp4netns " << helper;
    EXPECT_NE(uids.at(0), "0");
    EXPECT_NE(::getpgid(helper), ::getpgid(launcher));
  }
  const WorkspaceExec::Result result = waiting.finish();
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_TRUE(testing::waitUntil([&] {
    for (pid_t helper : helpers) {
      std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
      std::string id, comm, state;
      if (stat >> id >> comm >> state && state != "Z" && state != "X") return false;
    }
    return true;
  }, std::chrono::seconds(5)));
}

// A probe folder that a Kestro killed while probing left behind is removed when the next sandbox
// starts; one whose process still runs (another instance's, probing now) is left alone. A folder
// named without its process (as they once were) goes once it is older than a probe lasts.
TEST_F(WorkspaceExecOnBubblewrap, ProbeFoldersOfAGoneProcessAreRemovedAtTheNextStart) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const auto probeFolder = [](const std::string& owner) {
    std::string pattern = "/tmp/kestro-sandbox-probe-" + owner + "XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    std::ofstream(fs::path(pattern) / "left").close();
    return fs::path(pattern);
  };
  const fs::path left = probeFolder(std::to_string(gone) + "-");
  const fs::path running = probeFolder(std::to_string(::getppid()) + "-");
  const fs::path oldKind = probeFolder("");
  const fs::path oldKindNow = probeFolder("");
  const timespec twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, oldKind.c_str(), twoMinutesAgo, 0), 0);
  platform::makeBubblewrapSandbox()->unavailableReason(false);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(oldKind));
  EXPECT_TRUE(fs::exists(running / "left"));
  EXPECT_TRUE(fs::exists(oldKindNow / "left"));
  for (const fs::path& folder : {left, running, oldKind, oldKindNow}) fs::remove_all(folder);
}

// /tmp, /dev/shm and the home are bounded: writing past them fails with ENOSPC, and the host's
// available memory drops by what was written, never by what the command asked for. /dev itself
// takes nothing.
TEST_F(WorkspaceExecOnBubblewrap, ScratchSpaceIsBoundedAndTakesNoMoreOfTheHostsMemory) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  struct Folder {
    std::string path;
    std::uint64_t limit;
  };
  const Folder folders[] = {{"/tmp", SandboxLayout::scratchBytes},
                            {"/dev/shm", SandboxLayout::sharedMemoryBytes},
                            {home_.path().string(), SandboxLayout::homeBytes}};
  std::string script = "import errno, os\n"
                       "def held(folder):\n"
                       "    s = os.statvfs(folder)\n"
                       "    return (s.f_blocks - s.f_bfree) * s.f_frsize\n"
                       "def fill(folder, wanted):\n"
                       "    path = os.path.join(folder, 'fill')\n"
                       "    before, written, error = held(folder), 0, 'none'\n"
                       "    chunk = bytes(16 << 20)\n"
                       "    try:\n"
                       "        with open(path, 'wb', buffering=0) as f:\n"
                       "            while written < wanted:\n"
                       "                written += f.write(chunk)\n"
                       "    except OSError as e:\n"
                       "        error = errno.errorcode.get(e.errno, str(e.errno))\n"
                       "    drop = held(folder) - before\n"
                       "    if os.path.exists(path):\n"
                       "        os.remove(path)\n"
                       "    print(folder, error, written, drop)\n";
  // A gibibyte more than the bound is asked for. What the host's memory holds for the folder is
  // read from its file system's own count of the pages it holds (a tmpfs's pages are the host's
  // memory): the machine's shared memory as a whole also moves with other programs, a copy of
  // this test among them.
  constexpr std::uint64_t beyond = std::uint64_t{1} << 30;
  for (const Folder& folder : folders)
    script += "fill('" + folder.path + "', " + std::to_string(folder.limit + beyond) + ")\n";
  script += "try:\n"
            "    open('/dev/kestro-fill', 'wb').close()\n"
            "    print('/dev written')\n"
            "except OSError as e:\n"
            "    print('/dev', errno.errorcode.get(e.errno))\n";
  auto result = run({"python3", "-c", script}, 300, false);
  ASSERT_TRUE(result.ok()) << result.error().description();
  ASSERT_EQ(result->exitStatus, 0) << result->output;
  const std::vector<std::string> lines = text::split(result->output, '\n');
  ASSERT_EQ(lines.size(), std::size(folders) + 1) << result->output;
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    const std::vector<std::string> words = text::splitWhitespace(lines[i]);
    ASSERT_EQ(words.size(), 4u) << lines[i];
    EXPECT_EQ(words[0], folders[i].path);
    EXPECT_EQ(words[1], "ENOSPC") << lines[i];
    EXPECT_LE(std::stoull(words[2]), folders[i].limit) << lines[i];
    EXPECT_LE(std::stoll(words[3]), static_cast<long long>(folders[i].limit)) << lines[i];
  }
  EXPECT_EQ(lines.back(), "/dev EROFS");
}

// Whether the desktop's systemd makes transient scopes for this user here (the system's manager
// for root), as the sandbox asks it to.
bool systemdMakesScopes() {
  const std::string scope = std::string("systemd-run ") + (::geteuid() == 0 ? "" : "--user ") +
                            "--scope --quiet --collect true >/dev/null 2>&1";
  return std::system(scope.c_str()) == 0;
}

// The processes the host runs now, all users' and all namespaces'.
std::size_t hostProcessCount() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    count += !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return count;
}

// Where the desktop's systemd makes transient scopes (the user's manager; the system's for root),
// the sandbox runs in one that caps its memory and tasks: read from the scope's cgroup while the
// command runs. Elsewhere (no systemd, as in a container) only its tasks are bounded (below), as
// the README says.
TEST_F(WorkspaceExecOnBubblewrap, WhereSystemdMakesScopesTheSandboxRunsInACappedOne) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  if (!systemdMakesScopes()) GTEST_SKIP() << "no systemd manager makes scopes here";
  if (!fs::exists("/sys/fs/cgroup/cgroup.controllers")) GTEST_SKIP() << "the cgroups are not the unified hierarchy";
  const std::string marker = "63." + std::to_string(::getpid());
  WorkspaceExec::Request request{{"sh", "-c", "sleep 5", marker}, project_, 60, {}, false};
  QCoro::Task<WorkspaceExec::Result> running = WorkspaceExec::run(std::move(request), testing::realSandbox());
  // The sleeping command's cgroup, as the host sees it.
  std::string cgroup;
  ASSERT_TRUE(testing::waitUntil([&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string args = testing::procFileText(entry.path() / "cmdline");
      if (!text::contains(args, std::string("sleep 5") + '\0' + marker)) continue;
      std::ifstream file(entry.path() / "cgroup");
      for (std::string line; std::getline(file, line);)
        if (text::startsWith(line, "0::")) cgroup = line.substr(3);
      return !cgroup.empty();
    }
    return false;
  }, std::chrono::seconds(30)));
  std::ifstream memory("/sys/fs/cgroup" + cgroup + "/memory.max");
  std::ifstream tasks("/sys/fs/cgroup" + cgroup + "/pids.max");
  std::string memoryMax, tasksMax;
  memory >> memoryMax;
  tasks >> tasksMax;
  // The limits are the scope's (the command's own cgroup may lie below it).
  for (std::string folder = cgroup; memoryMax == "max" && folder.size() > 1; folder = folder.substr(0, folder.rfind('/'))) {
    std::ifstream(("/sys/fs/cgroup" + folder + "/memory.max")) >> memoryMax;
    std::ifstream(("/sys/fs/cgroup" + folder + "/pids.max")) >> tasksMax;
  }
  EXPECT_EQ(memoryMax, std::to_string(std::uint64_t{4} << 30)) << cgroup;
  EXPECT_EQ(tasksMax, std::to_string(SandboxLayout::tasksMax)) << cgroup;
  const WorkspaceExec::Result result = testing::runTask(std::move(running), std::chrono::seconds(60));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->exitStatus, 0) << result->output;
}

// Where no systemd scope caps the sandbox's tasks (a container, a minimal session), the sandbox
// bounds them itself: a command that makes processes until it cannot stops at the scope's task
// count with EAGAIN, with the network and without, and the run adds no more than that to the
// host's processes (not up to the host's own limit, where nothing else could start).
TEST_F(WorkspaceExecOnBubblewrap, WithoutAScopeMakingProcessesStopsAtTheBound) {
  KESTRO_REQUIRE_BUBBLEWRAP();
  if (systemdMakesScopes()) GTEST_SKIP() << "a systemd scope caps the sandbox's tasks here (the scope test checks it)";
  // Each child a sleep (a python one would hold far more of the host's memory), ended with the
  // sandbox.
  const std::string script = "import errno, os, time\n"
                             "made, error = 0, 'none'\n"
                             "while made < 20000:\n"
                             "    try:\n"
                             "        child = os.fork()\n"
                             "    except OSError as e:\n"
                             "        error = errno.errorcode.get(e.errno, str(e.errno))\n"
                             "        break\n"
                             "    if child == 0:\n"
                             "        os.execv('/bin/sleep', ['sleep', '600'])\n"
                             "    made += 1\n"
                             "open('made.part', 'w').write('%d %s' % (made, error))\n"
                             "os.rename('made.part', 'made')\n"
                             "while not os.path.exists('done'):\n"
                             "    time.sleep(0.05)\n";
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "with the network" : "offline");
    for (const char* file : {"made", "done"}) fs::remove(project_ / file);
    WorkspaceExec::Request request{{"python3", "-c", script}, project_, 300, {}, network};
    QCoro::Task<WorkspaceExec::Result> running = WorkspaceExec::run(std::move(request), testing::realSandbox());
    ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(project_ / "made"); }, std::chrono::seconds(240)));
    // What the run adds to the host's processes: the launcher, bubblewrap, slirp4netns and the
    // sandbox's own.
    const std::size_t added = sandboxProcesses().size();
    const std::size_t host = hostProcessCount();
    const std::vector<std::string> words = text::splitWhitespace(kestro::fs::readFile(project_ / "made").value_or(""));
    std::ofstream(project_ / "done").close();
    const WorkspaceExec::Result result = testing::runTask(std::move(running), std::chrono::seconds(120));
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->exitStatus, 0) << result->output;
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], "EAGAIN");
    // The command itself, bubblewrap and slirp4netns count too.
    const int made = std::stoi(words[0]);
    EXPECT_LT(made, SandboxLayout::tasksMax);
    EXPECT_GT(made, SandboxLayout::tasksMax - 16);
    EXPECT_LE(added, static_cast<std::size_t>(SandboxLayout::tasksMax) + 3);
    std::cout << "[   NOTE   ] " << made << " processes made; the run added " << added << " of the host's " << host
              << "\n";
  }
}

// From a workspace command, with the network and without: none of the user's session, its files
// or this machine's loopback; the outside world only with the network. Outside any sandbox the
// same probe finds every way in.
TEST(WorkspaceExecInAUserSession, ACommandReachesNothingOfTheUsersSession) {
  KESTRO_REQUIRE_USER_SESSION();
  KESTRO_REQUIRE_BUBBLEWRAP();
  testing::ensureCoreApplication();
  testing::ExposedSession session;
  const fs::path project = session.project("site");
  const auto probe = [&](platform::Sandbox& sandbox, bool network) {
    WorkspaceExec::Request request{{"sh", "-c", session.probe()}, project, 120, {}, network};
    const WorkspaceExec::Result result = testing::runTask(WorkspaceExec::run(std::move(request), sandbox),
                                                          std::chrono::seconds(180));
    EXPECT_TRUE(result.ok()) << result.error().description();
    return result.ok() ? testing::ExposedSession::ways(result->output) : std::set<std::string>{"(not started)"};
  };
  platform::SimSandbox unconfined;
  EXPECT_EQ(probe(unconfined, true), session.everyWay());
  for (bool network : {false, true})
    EXPECT_EQ(probe(testing::realSandbox(), network), session.sandboxedWays(network)) << "network " << network;
}

TEST(WorkspaceExec, ASandboxThatCannotRunIsAFailureToStart) {
  testing::ensureCoreApplication();
  platform::SimSandbox sandbox;
  sandbox.setUnavailableReason("bubblewrap (/usr/bin/bwrap) is not installed");
  WorkspaceExec::Request request{{"node", "-v"}, fs::temp_directory_path(), 5, {}, true};
  auto result = testing::runTask(WorkspaceExec::run(request, sandbox));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(),
            "Couldn't start the sandboxed command: bubblewrap (/usr/bin/bwrap) is not installed");
  EXPECT_TRUE(sandbox.requests().empty());

  // The extra variables go over the curated ones.
  platform::SimSandbox open;
  request.argv = {"true"};
  request.extraEnv = {{"PATH", "/bin"}, {"EXTRA", "1"}};
  ASSERT_TRUE(testing::runTask(WorkspaceExec::run(request, open)).ok());
  ASSERT_EQ(open.requests().size(), 1u);
  EXPECT_EQ(open.requests()[0].environment.at("PATH"), "/bin");
  EXPECT_EQ(open.requests()[0].environment.at("EXTRA"), "1");
  EXPECT_EQ(open.requests()[0].environment.at("CI"), "1");
}

}  // namespace
}  // namespace kestro
