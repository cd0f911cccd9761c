/*
 * Runs the directive builder over a table with its different outcomes and compares how each text
 * opens and ends, then pins one whole text for a long task name. The summaries and tasks are real
 * sentences because the builder classifies them by their wording. A change to that wording check
 * can therefore move a row to another case.
 */
#include "core/realtime/spoken_completion_directive.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(SpokenCompletionDirective, ChoosesTheCaseByOutcomeInOrder) {
  const std::string artefactTask = "make a slide deck about cats";
  const std::string questionTask = "what is the capital of France";
  const std::string needsUser = "Click into the document first, then ask again.";
  const std::string unfinished = "The export is still running; I'll let you know when it finishes.";
  struct Case {
    const char* name;
    std::string summary, task;
    bool movedOn, succeeded, pendingConnection;
    std::string_view opening;
  };
  // Several rows satisfy more than one condition and so fix the order of the checks. The first is
  // both paused and failed, and paused wins; the second has failed but asks something of the user,
  // and the request wins. The two status rows share a long opening that runs past the place of the
  // aside, which shows it present in one and absent in the other. The two question rows use the
  // unfinished summary, yet must be treated as answers.
  const std::vector<Case> cases = {
      {"pending connection wins over failure", "x", artefactTask, false, false, true,
       "(The task \"make a slide deck about cats\" is PAUSED, not failed"},
      {"failed and needs the user", needsUser, artefactTask, false, false, false,
       "(The task \"make a slide deck about cats\" is NOT done: the agent stopped"},
      {"failed", "The file was locked.", artefactTask, false, false, false,
       "(The task \"make a slide deck about cats\" did NOT complete \u2014"},
      {"status report", unfinished, artefactTask, false, true, false,
       "(The agent came back with a STATUS REPORT \u2014 the work it describes is still in progress, NOT a completed "
       "result. In ONE short sentence, tell the user where things actually stand per the report below \u2014 e.g. "
       "\"Not done yet \u2014 still working on it; I'll tell you the moment it's ready.\" Never say it is done"},
      {"status report as an aside", unfinished, artefactTask, true, true, false,
       "(The agent came back with a STATUS REPORT \u2014 the work it describes is still in progress, NOT a completed "
       "result. In ONE short sentence, tell the user where things actually stand per the report below \u2014 e.g. "
       "\"Not done yet \u2014 still working on it; I'll tell you the moment it's ready.\" Give it as a brief aside "
       "about the earlier task (e.g. \"Quick update: that's still in the works.\"), then return to what the user was "
       "just asking about. Never say it is done"},
      {"spoken and unfinished, moved on: earlier question", unfinished, questionTask, true, true, false,
       "(The user's earlier question \u2014 \"what is the capital of France\" \u2014 has been answered below."},
      {"spoken and unfinished: answer now", unfinished, questionTask, false, true, false,
       "(This was a question, and the result below IS the answer the user is waiting to hear."},
      {"earlier task finished", "Made the deck.", artefactTask, true, true, false,
       "(A background task you were running \u2014 \"make a slide deck about cats\" \u2014 just finished."},
      {"done", "Made the deck.", artefactTask, false, true, false,
       "(This task is done and its full result is now shown to the user on screen as text."},
  };
  for (const Case& c : cases) {
    const std::string directive = spokenCompletionDirective(c.summary, c.task, c.movedOn, c.succeeded, c.pendingConnection);
    EXPECT_TRUE(startsWith(directive, c.opening)) << c.name << "\n" << directive;
    // The size check runs first because the subtraction is unsigned and would wrap round for a
    // directive shorter than its summary. The comparison then requires the summary, unaltered, as
    // the very end of the text.
    EXPECT_TRUE(directive.size() > c.summary.size() &&
                directive.compare(directive.size() - c.summary.size(), c.summary.size(), c.summary) == 0)
        << c.name;
  }
}

TEST(SpokenCompletionDirective, QuotesOnlyTheTasksFirst120Characters) {
  // The name is 14 + 286 = 300 characters long, so the quoted part holds the 14 opening characters
  // and 106 of the z's.
  const std::string task = "make a report " + std::string(286, 'z');
  const std::string directive = spokenCompletionDirective("Done.", task, false, false, false);
  // The summary says "Done.", but succeeded is false, so the failure text is expected all the
  // same.
  EXPECT_NE(directive.find("\"" + task.substr(0, 120) + "\" did NOT complete"), std::string::npos);
  // Compares the entire text, so a change of wording in the failure case has to be made here too.
  EXPECT_EQ(directive,
            "(The task \"" + task.substr(0, 120) +
                "\" did NOT complete \u2014 nothing was opened, changed, or sent, and there is nothing new on the user's "
                "screen from it. Tell them plainly, in one or two short sentences, that it didn't go through, and say "
                "why using the reason below in your own words. Do NOT say it is done, do NOT say it's on their screen, "
                "and do NOT invent a result. If the reason suggests a retry would help, offer that in the same "
                "breath.)\nReason it failed:\nDone.");
}

}  // namespace
}  // namespace kestro
