#include "platform/process_tree.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "app/testing/event_loop.h"
#include "platform/child_process.h"

namespace kestro::platform {
namespace {

using namespace std::chrono_literals;

// Waits for a real process to get somewhere.
bool eventually(const std::function<bool()>& condition) {
  testing::ensureCoreApplication();
  return testing::waitUntil(condition);
}

std::optional<ProcessEntry> entryOf(pid_t pid) {
  for (const ProcessEntry& entry : processTable())
    if (entry.pid == pid) return entry;
  return std::nullopt;
}

// The pid a shell child printed on its output.
pid_t readPid(ChildProcess& child) {
  std::string text;
  char buffer[64];
  eventually([&] {
    const auto result = child.read(buffer, sizeof buffer);
    if (result.kind == ChildProcess::ReadResult::Kind::data) text.append(buffer, result.size);
    return text.find('\n') != std::string::npos;
  });
  return static_cast<pid_t>(std::atol(text.c_str()));
}

// A server and its grandchild in a session of its own, both deaf to SIGTERM: found below the
// server and stopped with it, within the grace and the wait for SIGKILL.
TEST(ProcessTree, ProcessesThatIgnoreTermInSessionsOfTheirOwnAreStopped) {
  auto started = ChildProcess::start(
      {"/bin/sh", {"-c", "trap '' TERM; setsid sh -c 'echo $$; exec sleep 300' & exec sleep 300"}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
  auto& server = *std::get<std::unique_ptr<ChildProcess>>(started);
  const pid_t orphan = readPid(server);
  ASSERT_GT(orphan, 0);
  const std::optional<ProcessEntry> entry = entryOf(orphan);
  ASSERT_TRUE(entry);
  const std::vector<ProcessEntry> below = descendantsOf(processTable(), {server.pid()});
  EXPECT_TRUE(std::any_of(below.begin(), below.end(), [&](const ProcessEntry& e) { return e.pid == orphan; }));

  const auto started2 = std::chrono::steady_clock::now();
  EXPECT_TRUE(stopProcesses({{server.pid(), entryOf(server.pid())->startTime}, {orphan, entry->startTime}},
                            {server.pid()}, 300ms, 500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started2, 2s);
  const std::optional<ProcessEntry> after = entryOf(orphan);
  EXPECT_TRUE(!after || !after->alive());
}

// A double fork under a subreaper: the grandchild is adopted by the server itself, so it is still
// among the server's descendants after its parent left.
TEST(ProcessTree, ServersAdoptWhatTheirChildrenLeaveBehind) {
  auto started = ChildProcess::start(
      {"/bin/sh", {"-c", "sh -c 'setsid sleep 300 & echo $!'; sleep 300"}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
  auto& server = *std::get<std::unique_ptr<ChildProcess>>(started);
  const pid_t orphan = readPid(server);
  ASSERT_GT(orphan, 0);
  ASSERT_TRUE(eventually([&] {
    const std::optional<ProcessEntry> entry = entryOf(orphan);
    return entry && entry->parent == server.pid();
  }));
  EXPECT_TRUE(stopProcesses({{orphan, entryOf(orphan)->startTime}}, {server.pid()}, 300ms, 500ms));
}

// Kestro reaps the processes it adopted once they end, but only those that stayed unreaped for a
// whole interval: its own children are reaped by their owners.
TEST(ProcessTree, AdoptedChildrenAreReapedOnTheSecondLook) {
  ASSERT_TRUE(becomeChildSubreaper());
  // The middle process leaves at once; its child is adopted by this process and ends soon after.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::usleep(50000);
      ::_exit(0);
    }
    (void)!::write(report[1], &child, sizeof child);
    ::_exit(0);
  }
  ASSERT_GT(middle, 0);
  ::close(report[1]);
  pid_t adopted = 0;
  ASSERT_EQ(::read(report[0], &adopted, sizeof adopted), static_cast<ssize_t>(sizeof adopted));
  ::close(report[0]);
  ::waitpid(middle, nullptr, 0);
  const auto adoptedZombie = [adopted] {
    const std::optional<ProcessEntry> entry = entryOf(adopted);
    return entry && entry->parent == ::getpid() && !entry->alive();
  };
  ASSERT_TRUE(eventually(adoptedZombie));
  OrphanReaper reaper(10s);
  const OrphanReaper::Time seen = std::chrono::steady_clock::now();
  EXPECT_EQ(reaper.reap(seen), 0);  // seen ended once: maybe an owner is about to reap it
  EXPECT_TRUE(adoptedZombie());
  ASSERT_TRUE(reaper.nextDue());
  EXPECT_EQ(*reaper.nextDue(), seen + 10s);
  EXPECT_EQ(reaper.reap(seen + 9s), 0);
  EXPECT_TRUE(adoptedZombie());
  EXPECT_GE(reaper.reap(seen + 10s), 1);
  EXPECT_FALSE(entryOf(adopted));
  EXPECT_FALSE(reaper.nextDue()) << "nothing left waiting";
}

// The reaper reads only this process's own children: a child is listed, the child's child is not.
TEST(ProcessTree, OwnChildrenAreTheChildrenOfThisProcessOnly) {
  auto started = ChildProcess::start({"/bin/sh", {"-c", "sleep 300 & echo $!; wait"}, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ChildProcess>>(started));
  auto& server = *std::get<std::unique_ptr<ChildProcess>>(started);
  const pid_t grandchild = readPid(server);
  ASSERT_GT(grandchild, 0);
  const std::vector<ProcessEntry> children = ownChildren();
  const auto listed = [&](pid_t pid) {
    return std::any_of(children.begin(), children.end(), [&](const ProcessEntry& e) { return e.pid == pid; });
  };
  EXPECT_TRUE(listed(server.pid()));
  EXPECT_FALSE(listed(grandchild));
  for (const ProcessEntry& entry : children) EXPECT_EQ(entry.parent, ::getpid()) << entry.pid;
}

}  // namespace
}  // namespace kestro::platform
