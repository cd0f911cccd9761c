/*
 * Checks the notes, the conditions for storing them and the trimming of the history. Expected
 * texts are written out in full, so a change of wording, separator or line feed in the notes fails
 * here.
 */
#include "core/agent/run_history.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Artifact = ComposioToolMemory::Artifact;

ChatTurn user(std::string t) { return {ChatTurn::Role::user, std::move(t)}; }
ChatTurn assistant(std::string t) { return {ChatTurn::Role::assistant, std::move(t)}; }

TEST(RunHistory, ResumeNotesTellTheLastResultAndTheArtifact) {
  const Artifact doc{"https://docs.example.com/d/1", "COMPOSIO_MULTI_EXECUTE_TOOL", {}};
  const std::string head = "(Progress notes for continuation — do not repeat completed work: ";
  // The 100 leading letters differ from the 500 that follow, so a tail taken from the wrong end or
  // one character too long shows up.
  const std::string long600 = std::string(100, 'a') + std::string(500, 'b');
  struct Case {
    std::vector<ChatTurn> history;
    std::optional<Artifact> artifact;
    std::string notes;
  };
  // In the first row the newest turn is the user's and is passed over to reach the assistant's. In
  // the second the newest assistant turn is blank, and "first" must not be used in its place.
  const std::vector<Case> cases{
      {{user("task"), assistant("  (opened the page)\n"), user("(continue 1)")}, std::nullopt,
       head + "last tool result tail: (opened the page))"},
      {{assistant("first"), assistant("  \n ")}, std::nullopt, ""},
      {{assistant("(sent)")}, doc, head + "last tool result tail: (sent) | artifact already created/opened: " + doc.url + ")"},
      {{user("only the user")}, doc, head + "artifact already created/opened: " + doc.url + ")"},
      {{assistant(long600)}, std::nullopt, head + "last tool result tail: " + std::string(500, 'b') + ")"},
      {{}, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RunHistory::resumeNotes(c.history, c.artifact), c.notes);
}

TEST(RunHistory, StoredAnswerCarriesNotesOnlyForAFailedRunThatDidWork) {
  // Four turns: with a baseCount of 2 the run added two of them, with 4 it added none and the
  // failed answer stays bare.
  const std::vector<ChatTurn> grown{user("old"), assistant("old answer"), user("task"), assistant("(clicked Next)")};
  const Artifact doc{"https://d/1", "open_url", {}};
  EXPECT_EQ(RunHistory::storedAnswer("Done.", true, grown, 2, doc), "Done.");
  EXPECT_EQ(RunHistory::storedAnswer("Stopped.", false, grown, 4, doc), "Stopped.");
  EXPECT_EQ(RunHistory::storedAnswer("Stopped.", false, grown, 2, std::nullopt),
            "Stopped.\n(Progress notes for continuation — do not repeat completed work: last tool result tail: "
            "(clicked Next))");
  // Turns were added, but the only assistant turn is blank and there is no artifact, so no line
  // feed may be left dangling.
  EXPECT_EQ(RunHistory::storedAnswer("Stopped.", false, {user("a"), assistant(" ")}, 0, std::nullopt), "Stopped.");
}

TEST(RunHistory, KeepsTheSixteenNewestTurns) {
  struct Case {
    std::size_t before;
    std::size_t after;
  };
  // Two turns are added each time: 14 just fills the limit, 15 loses one old turn and 16 loses
  // two.
  for (const Case c : {Case{15, 16}, Case{14, 16}, Case{10, 12}, Case{0, 2}, Case{16, 16}}) {
    std::vector<ChatTurn> history;
    for (std::size_t i = 0; i < c.before; ++i) history.push_back(user("t" + std::to_string(i)));
    RunHistory::appendExchange(history, "task", "answer");
    ASSERT_EQ(history.size(), c.after);
    EXPECT_EQ(history.back(), assistant("answer"));
    EXPECT_EQ(history[history.size() - 2], user("task"));
    // The front turn shows that the oldest ones went: from 16 turns, 16 + 2 - 16 = 2 are dropped
    // and "t2" comes first.
    if (c.before + 2 > 16) EXPECT_EQ(history.front().text, "t" + std::to_string(c.before + 2 - 16));
  }
}

}  // namespace
}  // namespace kestro
