/*
 * Runs sample failure messages through internalPiece and forUser and checks that the two agree: a
 * message with an internal piece in it is shown as stepFailed, and any other message is shown
 * unchanged. The expected piece also pins the order of the checks, because only the first mark
 * found is returned. A second test puts the fixed replacement sentences through the same
 * detection.
 */
#include "core/tools/tool_failure_wording.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Only the name and arguments matter to the wording; the id, origin and absent raw text are
// fillers.
ToolCall callOf(std::string name, std::map<std::string, std::string> arguments = {}) {
  return ToolCall("c1", std::move(name), std::move(arguments), ToolOrigin::builtin(), std::nullopt);
}

TEST(ToolFailureWording, AMessageForTheModelBecomesASentenceOfTheUsersAndTheirOwnWordsStay) {
  struct Case {
    const char* tool;
    std::map<std::string, std::string> arguments;
    std::string message;
    std::optional<std::string> internal;  // what gives it away; none: shown as it is
  };
  // The first message holds a quoted argument, two underscore words and the tool's own name. The
  // quote pattern is tried before the other two, so the answer is 'snapshot_id' with its quotes.
  // The bare tool name is the last check, reached by "remember could not store that fact."
  const Case cases[] = {
      // The model's own slips: argument names, tool names, codes.
      {"screen_act", {}, "screen_act needs a numeric 'snapshot_id' from a recent screen_snapshot.", "'snapshot_id'"},
      {"remember", {}, "remember needs a non-empty 'name'.", "'name'"},
      {"remember", {}, "remember could not store that fact.", "remember"},
      {"highlight_article", {}, "NO_WINDOW", "NO_WINDOW"},
      {"open_smart_reader", {},
       "Reading the browser tab isn't available until the port is set (Kestro.browserDevToolsPort).",
       "Kestro.browserDevToolsPort"},
      {"web_search", {}, "The LLM returned an empty answer.", "LLM"},
      {"fetch", {}, "MCP error -32602: invalid params", "MCP"},
      {"draw_sketch", {}, "Use `clear` to wipe the sketch.", "`"},
      // An address the ask did not name is the program's; one it named is the user's.
      {"web_search", {{"query", "cats"}}, "The request to http://127.0.0.1:8080/search failed.", "http://127.0.0.1:8080/search"},
      {"web_search", {}, "Nothing answered on localhost.", "localhost"},
      {"open_url", {{"url", "https://example.com/a"}}, "Couldn't open https://example.com/a \u2014 check the address.", std::nullopt},
      // The user's own words, files included, stand as they are.
      {"create_document", {}, "I won\u2019t overwrite an existing file: /home/ann/Desktop/my_notes.docx", std::nullopt},
      {"read_document", {}, "Couldn't read ~/work/q3_plan.pdf \u2014 it may be damaged.", std::nullopt},
      {"find_file", {}, "No file named \u201cbudget\u201d turned up in your home folder.", std::nullopt},
      {"run_shortcut", {}, "Kestro doesn't see a Shortcut named \u201cMorning\u201d installed.", std::nullopt},
      {"open_app", {}, "It isn't installed, so it can't be opened.", std::nullopt},
  };
  for (const Case& c : cases) {
    const ToolCall call = callOf(c.tool, c.arguments);
    // The name and arguments are the ones forUser takes from the call itself, so both checks judge
    // the message alike.
    EXPECT_EQ(ToolFailureWording::internalPiece(c.message, call.name, call.arguments), c.internal) << c.message;
    const std::string shown = ToolFailureWording::forUser(call, c.message);
    if (c.internal) EXPECT_EQ(shown, ToolFailureWording::stepFailed) << c.message;
    else EXPECT_EQ(shown, c.message);
  }
  // Nothing said at all is a failure too.
  EXPECT_EQ(ToolFailureWording::forUser(callOf("open_app"), "  \n"), ToolFailureWording::stepFailed);
}

TEST(ToolFailureWording, ItsOwnSentencesAreTheUsers) {
  // launch_rocket stands for the failed tool; neither sentence may contain it or any other mark.
  for (std::string_view sentence : {ToolFailureWording::stepFailed, ToolFailureWording::unknownTool})
    EXPECT_EQ(ToolFailureWording::internalPiece(sentence, "launch_rocket", {}), std::nullopt) << sentence;
}

}  // namespace
}  // namespace kestro
