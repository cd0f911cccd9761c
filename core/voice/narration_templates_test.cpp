/*
 * Pins the exact sentences spoken about a tool call by comparing whole strings, so one changed
 * space or punctuation mark fails a row. One helper builds the calls, and tables run them through
 * the progress lines and the consent questions. Questions that depend on the app-action catalog
 * and the text helpers are checked one by one. The tests share no state, so they can run in any
 * order.
 */
#include "core/voice/narration_templates.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// The id, origin and last optional are fixed because the sentences depend on the name and
// arguments alone.
ToolCall call(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("id", std::move(name), std::move(arguments), ToolOrigin{}, std::nullopt);
}

TEST(NarrationTemplates, ProgressLines) {
  struct Case {
    ToolCall call;
    std::optional<std::string> line;
  };
  // The rows also fix how arguments are read. A blank name falls back to "shortcut", and an app
  // outside the catalog becomes "that app". "False" turns humanizing off in any case, while "no"
  // leaves it on. "CURRENT" matches without regard to case, but " current " with its spaces does
  // not match and gets the fresh-doc line.
  const Case cases[] = {
      {call("run_shortcut", {{"name", "  Morning  "}}), "Running 'Morning'\u2026"},
      {call("run_shortcut", {{"name", "   "}}), "Running 'shortcut'\u2026"},
      {call("open_app"), "Opening app\u2026"},
      {call("open_smart_reader"), "Summarizing what's on screen\u2026"},
      {call("highlight_article", {{"query", "pricing"}}), "Painting pricing highlights on the page\u2026"},
      {call("run_app_action", {{"app", "music"}, {"action", "next_track"}}), "Working in Music\u2026"},
      {call("run_app_action", {{"app", "nope"}}), "Working in that app\u2026"},
      {call("type_into_doc", {{"humanize", "False"}}), "On it \u2014 typing it into your doc naturally\u2026"},
      {call("type_into_doc", {{"humanize", "no"}}), "On it \u2014 humanizing that and typing it into your doc naturally\u2026"},
      {call("write_in_doc", {{"target", " current "}}), "On it \u2014 opening a fresh doc and writing it out\u2026"},
      {call("write_in_doc", {{"target", "CURRENT"}}), "On it \u2014 writing it out in your doc now\u2026"},
      {call("screen_snapshot"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NarrationTemplates::toolStarting(c.call), c.line) << c.call.name;
}

TEST(NarrationTemplates, ConfirmationQuestions) {
  struct Case {
    ToolCall call;
    std::string summary;
    std::string spoken;
  };
  // An empty summary shows that the question is the tool's own. The clipboard text is cut after 30
  // characters, "line one line two and then qui", with the line break counted as one space. Of the
  // rows with a summary, open_url gets a full stop and "Say yes or no.", while the last two speak
  // the trimmed summary as it is.
  const Case cases[] = {
      {call("run_shortcut", {{"name", " "}}), "", "About to run the shortcut shortcut \u2014 should I?"},
      {call("add_reminder", {{"title", "milk"}}), "", "About to add a reminder for 'milk' \u2014 should I?"},
      {call("compose_email"), "", "About to open an email draft \u2014 should I?"},
      {call("compose_email", {{"to", "Sam"}}), "", "About to draft an email to Sam \u2014 should I?"},
      {call("copy_to_clipboard", {{"text", "line one\nline two and then quite a bit more"}}), "",
       "About to copy 'line one line two and then qui\u2026' \u2014 should I?"},
      {call("send_imessage", {{"to", "Ann"}}), "", "I don't have anything to send to Ann yet."},
      {call("send_imessage", {{"to", "Ann"}, {"text", " see you "}}), "", "Here's what I'll text Ann: see you. Send it?"},
      {call("delete_calendar_event", {{"title", "Lunch"}, {"when", "  "}}), "",
       "About to delete 'Lunch' from your calendar \u2014 should I?"},
      {call("delete_calendar_event", {{"title", "Lunch"}, {"when", "Friday"}}), "",
       "About to delete 'Lunch' on Friday \u2014 should I?"},
      {call("type_into_doc", {{"humanize", "FALSE"}}), "",
       "About to type that into your doc \u2014 make sure the doc's in front. Go ahead?"},
      {call("write_in_doc"), "", "About to open a new Google Doc and write that out in it \u2014 go ahead?"},
      {call("open_url"), "  Open the pricing page  ", "Open the pricing page. Say yes or no."},
      {call("open_url"), "", "I need your OK before I do that. Say yes or no."},
      {call("undo_last_action"), " Undo the move ", "Undo the move"},
      {call("mcp__notion__create"), "Create a page!", "Create a page!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NarrationTemplates::spokenConfirmation(c.call, c.summary), c.spoken) << c.call.name;
}

TEST(NarrationTemplates, AppActionQuestionsFollowTheCatalog) {
  // A read-only action asks nothing of its own and falls back to the summary.
  const ToolCall read = call("run_app_action", {{"app", "notes"}, {"action", "list"}});
  // The summary "x" does not come back here: falling back to it is the work of spokenConfirmation,
  // not of this function.
  EXPECT_EQ(NarrationTemplates::toolAwaitingConfirmation(read, "x"), std::nullopt);
  const ToolCall create = call("run_app_action", {{"app", "Notes"}, {"action", "create"}, {"target", "Plan"}});
  EXPECT_EQ(NarrationTemplates::toolAwaitingConfirmation(create, ""),
            "About to create a note titled \u201CPlan\u201D in Notes \u2014 should I?");
}

TEST(NarrationTemplates, TextHelpers) {
  EXPECT_EQ(NarrationTemplates::terminated("Done!"), "Done!");
  // Trimming comes first, so blank text counts as empty and gets no full stop.
  EXPECT_EQ(NarrationTemplates::terminated("   "), "");
  EXPECT_EQ(NarrationTemplates::terminated(" ok "), "ok.");
  EXPECT_EQ(NarrationTemplates::snippet(" a \n b ", 30), "'a b'");
  // The limit counts only the characters kept: three letters stay, and the ellipsis and both
  // apostrophes come on top.
  EXPECT_EQ(NarrationTemplates::snippet("abcdef", 3), "'abc\u2026'");
  EXPECT_EQ(NarrationTemplates::toolFailurePrefix, "That didn't work \u2014 ");
}

}  // namespace
}  // namespace kestro
