#include "app/shell/orphan_reaping.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>

#include "app/testing/event_loop.h"
#include "platform/process_tree.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

std::optional<platform::ProcessEntry> childEntry(pid_t pid) {
  for (const platform::ProcessEntry& entry : platform::ownChildren())
    if (entry.pid == pid) return entry;
  return std::nullopt;
}

// Nothing runs while no child ends. A child that ends and that nobody reaps (as one Kestro
// adopted) wakes a pass at once, which leaves it for its owner; the one pass that follows when it
// falls due reaps it; then nothing runs again.
TEST(OrphanReaping, RunsOnlyWhenAChildHasEnded) {
  testing::ensureCoreApplication();
  ManualScheduler scheduler;
  OrphanReaping reaping(scheduler, scheduler.clock(), platform::childSignalDescriptor());
  testing::processEventsFor(200ms);  // what earlier children of the test program left
  scheduler.advance(60);
  const int idle = reaping.passes();
  testing::processEventsFor(300ms);
  scheduler.advance(60);
  EXPECT_EQ(reaping.passes(), idle) << "a pass with no child ending";
  EXPECT_EQ(scheduler.pendingCount(), 0u);

  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(testing::waitUntil([&] { return reaping.passes() > idle; })) << "the child's end woke no pass";
  EXPECT_TRUE(reaping.isRecheckPending());
  scheduler.advance(9);
  EXPECT_TRUE(childEntry(child).has_value()) << "left for its owner";
  scheduler.advance(1);
  EXPECT_FALSE(childEntry(child).has_value()) << "reaped once due";
  EXPECT_GE(reaping.reaped(), 1);
  EXPECT_FALSE(reaping.isRecheckPending());

  const int after = reaping.passes();
  testing::processEventsFor(300ms);
  scheduler.advance(60);
  EXPECT_EQ(reaping.passes(), after) << "nothing runs once nothing is left";
}

}  // namespace
}  // namespace kestro
