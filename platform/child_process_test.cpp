#include "platform/child_process.h"
#include "platform/process_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <functional>
#include <thread>
#include <vector>

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> launch(ChildProcess::Command command) {
  auto started = ChildProcess::start(command);
  if (auto* error = std::get_if<std::string>(&started)) {
    ADD_FAILURE() << "could not start " << command.executable << ": " << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<ChildProcess>>(started));
}

// Waits for a real process to get somewhere; checks every few milliseconds, gives up at `limit`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Everything the child prints until its output ends.
std::string readToEnd(ChildProcess& child) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd descriptor{child.stdoutFd(), POLLIN, 0};
    if (::poll(&descriptor, 1, 10000) <= 0) break;
    const auto result = child.read(buffer, sizeof buffer);
    if (result.kind == ChildProcess::ReadResult::Kind::data) out.append(buffer, result.size);
    if (result.kind == ChildProcess::ReadResult::Kind::endOfOutput ||
        result.kind == ChildProcess::ReadResult::Kind::failed) {
      break;
    }
  }
  return out;
}

TEST(ChildProcess, MissingProgramIsTheSystemsWord) {
  auto started = ChildProcess::start({"/nonexistent/mcp-server", {}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_EQ(std::get<std::string>(started), "No such file or directory");
}

TEST(ChildProcess, EchoesThroughThePipesWithStandardErrorDiscarded) {
  auto child = launch({"/bin/sh", {"-c", "echo noise >&2; cat"}, std::nullopt});
  ASSERT_TRUE(child);
  const auto written = child->write("hello\n");
  EXPECT_EQ(written.written, 6u);
  EXPECT_FALSE(written.error);
  child->closeStdin();
  EXPECT_EQ(readToEnd(*child), "hello\n");
  EXPECT_TRUE(eventually([&] { return child->hasExited(); }));
}

TEST(ChildProcess, EnvironmentIsExactlyTheGivenMap) {
  auto child = launch({"/usr/bin/env", {}, std::map<std::string, std::string>{{"ONLY", "one"}}});
  ASSERT_TRUE(child);
  EXPECT_EQ(readToEnd(*child), "ONLY=one\n");
}

// Inputs are read from their own numbers, whatever numbers this process's files had (here some
// stand where the inputs' files would otherwise land), and nothing else of this process's reaches
// the child; an input on a standard descriptor is refused.
TEST(ChildProcess, InputsAreReadFromTheirOwnDescriptors) {
  std::vector<int> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(::open("/dev/null", O_RDONLY));
  // The listing is a simple command, not a pipeline: a shell holds a pipeline's pipe itself until
  // it has started the pipeline's last program, so `ls` could see that pipe among its files.
  ChildProcess::Command command{"/bin/sh", {"-c", "cat <&9; cat <&3; cat <&9; ls /proc/$$/fd"}, std::nullopt};
  command.inputs = {{9, "nine "}, {3, "three "}};
  auto child = launch(command);
  for (int fd : taken) ::close(fd);
  ASSERT_TRUE(child);
  // Each is a file of its own, read from its start (the second cat of 9 finds it read).
  EXPECT_EQ(readToEnd(*child), "nine three 0\n1\n2\n3\n9\n");

  command.inputs = {{2, "two"}};
  auto refused = ChildProcess::start(command);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), std::strerror(EBADF));
}

TEST(ChildProcess, WriteToAGoneChildFailsWithoutSigpipe) {
  auto child = launch({"/bin/true", {}, std::nullopt});
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return child->hasExited(); }));
  // Were SIGPIPE raised, the default action would end this test program here.
  const auto result = child->write("{\"jsonrpc\":\"2.0\"}\n");
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, "Broken pipe");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ChildProcess, FullInputPipeDoesNotBlock) {
  auto child = launch({"/bin/sleep", {"30"}, std::nullopt});
  ASSERT_TRUE(child);
  const std::string big(1 << 20, 'x');
  const auto result = child->write(big);
  EXPECT_FALSE(result.error);
  EXPECT_LT(result.written, big.size());
}

TEST(ChildProcess, GroupSignalReachesGrandchildren) {
  // The child starts a grandchild in its group, closes its output and waits.
  auto child = launch({"/bin/sh", {"-c", "sleep 300 >/dev/null & exec >&- ; wait"}, std::nullopt});
  ASSERT_TRUE(child);
  const pid_t group = child->pid();
  EXPECT_EQ(readToEnd(*child), "");
  EXPECT_TRUE(child->groupAlive());
  child->signalGroup(SIGKILL);
  EXPECT_TRUE(eventually([&] { return !child->groupAlive(); }));
  EXPECT_TRUE(child->hasExited());
  EXPECT_FALSE(processGroupAlive(group));
}

TEST(ChildProcess, DestructorKillsTheGroupAndReaps) {
  pid_t group = 0;
  {
    auto child = launch({"/bin/sh", {"-c", "trap '' TERM; sleep 300 & wait"}, std::nullopt});
    ASSERT_TRUE(child);
    group = child->pid();
    ASSERT_TRUE(eventually([&] { return processGroupAlive(group); }));
  }
  EXPECT_TRUE(eventually([&] { return !processGroupAlive(group); }));
}

TEST(ChildProcess, MergesStandardErrorAndReportsHowTheChildEnded) {
  auto merged = launch({"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, std::nullopt, true});
  ASSERT_TRUE(merged);
  EXPECT_EQ(readToEnd(*merged), "out\nerr\n");
  ASSERT_TRUE(eventually([&] { return merged->hasExited(); }));
  EXPECT_EQ(merged->exitStatus(), 3);

  auto killed = launch({"/bin/sh", {"-c", "kill -9 $$"}, std::nullopt});
  ASSERT_TRUE(killed);
  ASSERT_TRUE(eventually([&] { return killed->hasExited(); }));
  EXPECT_EQ(killed->exitStatus(), 128 + SIGKILL);
}

TEST(ChildProcess, KillTreeReachesAGrandchildThatLeftTheGroup) {
  // The grandchild starts a session of its own (so a group kill misses it) and reports its pid.
  auto child = launch({"/bin/sh", {"-c", "setsid sh -c 'echo $$; exec sleep 60' & wait"}, std::nullopt});
  ASSERT_TRUE(child);
  std::string line;
  char buffer[64];
  ASSERT_TRUE(eventually([&] {
    const auto result = child->read(buffer, sizeof buffer);
    if (result.kind == ChildProcess::ReadResult::Kind::data) line.append(buffer, result.size);
    return line.find('\n') != std::string::npos;
  }));
  const pid_t grandchild = static_cast<pid_t>(std::stol(line));
  ASSERT_GT(grandchild, 0);
  auto gone = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, comm, state;
    stat >> id >> comm >> state;
    return !stat || state == "Z";
  };
  EXPECT_FALSE(gone(grandchild));
  child->killTree();
  EXPECT_TRUE(eventually([&] { return gone(grandchild); }));
  EXPECT_TRUE(eventually([&] { return child->hasExited(); }));
}

TEST(ChildProcess, KillTreeReachesGrandchildrenForkedWhileItKills) {
  // The child starts grandchildren that leave its group (setsid) as fast as it can, so that some
  // are forked after any one look at /proc and are out of the group before the child dies.
  const std::string marker = "61." + std::to_string(::getpid());
  const auto survivors = [&] {
    std::vector<pid_t> found;
    for (const ProcessEntry& entry : processTable()) {
      if (!entry.alive()) continue;
      const std::vector<std::string> arguments = processArguments(entry.pid);
      if (std::find(arguments.begin(), arguments.end(), marker) != arguments.end()) found.push_back(entry.pid);
    }
    return found;
  };
  auto child = launch({"/bin/sh",
                       {"-c", "i=0; while [ $i -lt 2000 ]; do setsid sleep " + marker + " & i=$((i + 1)); done; wait"},
                       std::nullopt});
  ASSERT_TRUE(child);
  ASSERT_TRUE(eventually([&] { return survivors().size() >= 20; }));
  child->killTree();
  EXPECT_TRUE(eventually([&] { return survivors().empty(); }, 5s))
      << survivors().size() << " grandchildren outlived the kill";
  EXPECT_TRUE(eventually([&] { return child->hasExited(); }));
  for (pid_t pid : survivors()) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace kestro::platform

namespace kestro::platform {
namespace {

// The state letter of a process as /proc shows it.
char stateOf(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return '?';
  char line[512] = {};
  const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  const char* close = std::strrchr(line, ')');
  return n > 0 && close && close[1] == ' ' ? close[2] : '?';
}

TEST(ChildProcess, AGroupLivesWhileAProcessWhoseMainThreadEndedStillRunsAThread) {
  // A child in a group of its own whose main thread ends while another thread goes on: /proc
  // shows it as a zombie, but it still runs (and holds its files) until that thread ends.
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(release[1]);
    pthread_t waiter;
    ::pthread_create(&waiter, nullptr, [](void* fd) -> void* {
      char byte;
      [[maybe_unused]] auto n = ::read(*static_cast<int*>(fd), &byte, 1);
      ::_exit(0);
    }, &release[0]);
    // The main thread alone ends (no unwinding through the test runner's frames).
    ::syscall(SYS_exit, 0);
  }
  ::setpgid(child, child);
  ::close(release[0]);
  ASSERT_TRUE(eventually([&] { return stateOf(child) == 'Z'; }));
  EXPECT_TRUE(processGroupAlive(child));
  ::close(release[1]);  // the thread ends, and the process with it
  EXPECT_TRUE(eventually([&] { return !processGroupAlive(child); }));
  ::waitpid(child, nullptr, 0);
}

// A child that holds a parent-death signal (as the sandbox's launcher does) is killed when the
// thread that forked it ends, though the process goes on: started from a thread that ends once
// the signal is set, it is gone, unless it is bound to its starting thread, when it runs to its
// end.
TEST(ChildProcess, AChildBoundToItsStartingThreadOutlivesTheThreadThatAskedForIt) {
  for (const bool bound : {false, true}) {
    ChildProcess::Command command{"/usr/bin/setpriv", {"--pdeathsig", "KILL", "--", "/bin/sh", "-c", "echo set; sleep 0.5; echo ran"},
                                  std::nullopt};
    command.boundToStartingThread = bound;
    std::unique_ptr<ChildProcess> child;
    std::string output;
    std::thread([&] {
      child = launch(command);
      char byte = 0;
      while (child && output.find('\n') == std::string::npos) {
        pollfd readable{child->stdoutFd(), POLLIN, 0};
        if (::poll(&readable, 1, 10000) <= 0 || child->read(&byte, 1).kind != ChildProcess::ReadResult::Kind::data) break;
        output += byte;
      }
    }).join();
    ASSERT_TRUE(child);
    EXPECT_EQ(output + readToEnd(*child), bound ? "set\nran\n" : "set\n") << "bound " << bound;
    ASSERT_TRUE(eventually([&] { return child->hasExited(); }));
    EXPECT_EQ(child->exitStatus(), bound ? 0 : 128 + SIGKILL) << "bound " << bound;
  }
}

}  // namespace
}  // namespace kestro::platform
