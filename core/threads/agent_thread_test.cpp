/*
 * Pins down the exact text of the thread summary, the cut of long results, the status words, the
 * id format and record equality. The tests build records through one helper and compare whole
 * strings, so a change to a separator or to the order of entries shows up as a failure.
 */
#include "core/threads/agent_thread.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

using Status = AgentThread::Status;
using namespace std::chrono_literals;

// Both times start equal and the remaining fields keep their defaults, so a test sets only what it
// is about.
AgentThread thread(std::string id, std::string title, Status status, AgentThread::Time created) {
  AgentThread t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.status = status;
  t.createdAt = created;
  t.updatedAt = created;
  return t;
}

TEST(AgentThreadSummary, ListsNewestFirstWithArtifactThenResultOfEndedThreadsOnly) {
  EXPECT_EQ(AgentThreads::summaryList({}), "No background tasks.");

  const AgentThread::Time t0{};
  AgentThread older = thread("bg-00000001", "Compare laptop prices", Status::finished, t0);
  older.result = "Line one\nline two";
  older.artifactURL = "file:///home/a/Report.pdf";
  AgentThread running = thread("bg-00000002", "Draft the memo", Status::running, t0 + 5s);
  // A non-empty result on a running thread shows that the status, not the presence of text,
  // decides whether it is printed.
  running.result = "left over from an earlier run";
  // A and B share one creation time, so their order in the output depends on the sort being
  // stable.
  AgentThread sameInstantA = thread("bg-0000000A", "A", Status::cancelled, t0 + 1s);
  AgentThread sameInstantB = thread("bg-0000000B", "B", Status::stopped, t0 + 1s);
  sameInstantB.result = "Stopped.";
  // Created one second before t0, so it comes last; its empty result adds no line after the
  // heading.
  AgentThread emptyResult = thread("bg-0000000C", "C", Status::failed, t0 - 1s);

  EXPECT_EQ(AgentThreads::summaryList({older, running, sameInstantA, sameInstantB, emptyResult}),
            "[running] Draft the memo (bg-00000002)\n\n"
            "[cancelled] A (bg-0000000A)\n\n"
            "[stopped] B (bg-0000000B)\nStopped.\n\n"
            "[finished] Compare laptop prices (bg-00000001)\nartifact: file:///home/a/Report.pdf\nLine one\nline two\n\n"
            "[failed] C (bg-0000000C)");
}

TEST(AgentThreadSummary, CutsResultsAtSixHundredCharactersNotBytes) {
  struct Case {
    std::string result;
    std::string shown;
  };
  const std::string e = "\xC3\xA9";  // one character, two bytes
  std::string six, sixOne;
  for (int i = 0; i < 600; ++i) six += e;
  sixOne = six + "x";
  // The first case is 600 characters in 1200 bytes: it passes the byte check but not the character
  // check, so it is shown whole. The other two have 601 characters, in 1201 and 601 bytes, and
  // both lose the last one to the ellipsis.
  const std::vector<Case> cases{{six, six}, {sixOne, six + "\u2026"}, {std::string(601, 'a'), std::string(600, 'a') + "\u2026"}};
  for (const Case& c : cases) {
    AgentThread t = thread("bg-1", "T", Status::finished, {});
    t.result = c.result;
    EXPECT_EQ(AgentThreads::summaryList({t}), "[finished] T (bg-1)\n" + c.shown);
  }
}

TEST(AgentThreadRecord, StatusWordsIdsAndEquality) {
  for (Status s : {Status::queued, Status::running, Status::paused, Status::finished, Status::failed,
                   Status::cancelled, Status::stopped}) {
    EXPECT_EQ(agentThreadStatus(rawValue(s)), s);
  }
  EXPECT_EQ(rawValue(Status::cancelled), "cancelled");
  // Matching is case-sensitive.
  EXPECT_FALSE(agentThreadStatus("Cancelled"));
  EXPECT_FALSE(agentThreadStatus(""));

  EXPECT_EQ(AgentThreads::makeID("4f0c2a9e-1b2c-4d5e-8f90-123456789abc"), "bg-4F0C2A9E");

  AgentThread a = thread("bg-1", "T", Status::running, {});
  AgentThread b = a;
  EXPECT_EQ(a, b);
  // Equality covers every field, so a changed update time alone makes two records differ.
  b.updatedAt += 1ms;
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.isActive());
  EXPECT_FALSE(a.hasEnded());
}

}  // namespace
}  // namespace kestro
