/*
 * Pins the exact user-visible strings and keys of the text rules through tables of input and
 * expected output. The rows sit mostly on boundaries: separators, length limits, letter case and
 * empty input. Changing a label or a phrase in the rules means changing its row here too.
 */
#include "core/agent/agent_text_rules.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(AgentTextRules, ContinuationIsTheWholeTextReducedToLetterWords) {
  struct Case {
    std::string text;
    bool continuation;
  };
  // Digits and punctuation only separate words, so "continue2" reduces to "continue", while "don't
  // continue" reduces to "don t continue" and matches nothing. "continuer" is one longer word, not
  // a phrase with something after it.
  const std::vector<Case> cases{
      {"Continue.", true},         {"Keep going, please!", true}, {"yes, continue", true}, {"continue 2", true},
      {"continue2", true},         {"carry-on", true},            {"  RESUME\n", true},     {"go   on", true},
      {"continue with the email", false}, {"OK continue", false}, {"", false},              {"continuer", false},
      {"don't continue", false},   {"keep going please please", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentTextRules::isContinuationPhrase(c.text), c.continuation) << c.text;
  // Guards the number of phrases, so adding or removing one has to be a deliberate change in both
  // places.
  EXPECT_EQ(AgentTextRules::continuationPhrases().size(), 12u);
}

TEST(AgentTextRules, FailureKeysAndLabels) {
  const std::string long80(80, 'x');
  EXPECT_EQ(AgentTextRules::failureKey("screen_act", "Element NOT found"), "screen_act|element not found");
  // The text after character 80 is cut, so two long messages that differ only in their tails count
  // as the same failure.
  EXPECT_EQ(AgentTextRules::failureKey("t", long80 + "TAIL"), "t|" + long80);
  // The accented letter takes two bytes in UTF-8, so the expected 80 characters are 81 bytes; a
  // cut by bytes would lose the last "a". The row also needs lower-casing beyond ASCII.
  EXPECT_EQ(AgentTextRules::failureKey("t", "É" + std::string(79, 'a') + "b"), "t|é" + std::string(79, 'a'));

  struct Case {
    std::string tool;
    std::string message;
    std::string label;
  };
  const std::string line90(90, 'y');
  // The two rows built on line90 sit on either side of the limit: 90 characters stay whole, 91
  // lose the last one and gain the ellipsis. In the final two rows, a message that names the tool
  // itself is replaced, while an underscore in a file name does not make the line internal.
  const std::vector<Case> cases{
      {"screen_act", "\n\nNo element 12\nsecond line", "Hit a snag with screen act — No element 12"},
      {"mcp__gmail__send_email", "denied", "Hit a snag with gmail send email — denied"},
      {"t", line90, "Hit a snag with t — " + line90},
      {"t", line90 + "z", "Hit a snag with t — " + line90 + "…"},
      {"t", "", "Hit a snag with t — "},
      {"t", "\n\n", "Hit a snag with t — \n\n"},
      // A line for the model is not shown.
      {"screen_act", "screen_act needs a numeric 'snapshot_id'.", "Hit a snag with screen act — working around it\u2026"},
      {"read_document", "Read from ~/my_notes.txt failed", "Hit a snag with read document — Read from ~/my_notes.txt failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentTextRules::failureLabel(c.tool, c.message), c.label);
}

TEST(AgentTextRules, PlainNamesAndProgressLabels) {
  EXPECT_EQ(AgentTextRules::plainToolName("mcp__gmail__send_email"), "gmail send email");
  EXPECT_EQ(AgentTextRules::plainToolName("screen_act"), "screen act");
  // "mcp__" is removed in the middle too, leaving "a_b__C"; then the double and the single
  // underscore each become one space.
  EXPECT_EQ(AgentTextRules::plainToolName("a_mcp__b__C"), "a b c");

  struct Case {
    std::string tool;
    std::string label;
  };
  // The integration rows mix prefixes and letter case because those markers are found anywhere,
  // ignoring case. The built-in rows need the exact name, so "Screen_Act" falls to the general
  // label, as does the empty name, which leaves nothing between the dash and the ellipsis.
  const std::vector<Case> cases{
      {"mcp__composio__COMPOSIO_SEARCH_TOOLS", "Finding the right tool…"},
      {"composio_get_tool_schemas", "Checking how to do it…"},
      {"mcp__composio__COMPOSIO_MANAGE_CONNECTIONS", "Checking the app connection…"},
      {"COMPOSIO_MANAGE_CONNECTIONS", "Checking the app connection…"},
      {"COMPOSIO_MULTI_EXECUTE_TOOL", "Working in the app…"},
      {"screen_snapshot", "Reading your screen…"},
      {"screen_act", "Clicking on screen…"},
      {"web_search", "Searching the web…"},
      {"open_url", "Opening it for you…"},
      {"type_into_doc", "Typing into your document…"},
      {"write_in_doc", "Opening a doc and writing it out…"},
      {"take_screenshot", "Taking a screenshot…"},
      {"view_screen", "Reading your screen…"},
      {"highlight_article", "Finding the key parts to highlight…"},
      {"speak_to_user", "Talking you through it…"},
      {"point_at_element", "Showing you on screen…"},
      {"point_at_rect", "Showing you on screen…"},
      {"draw_sketch", "Drawing on your screen…"},
      {"wait_for_user_step", "Your turn — do the step I marked…"},
      {"add_reminder", "Working on it — add reminder…"},
      {"Screen_Act", "Working on it — screen act…"},
      {"mcp__notion__create_page", "Working on it — notion create page…"},
      {"", "Working on it — …"},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentTextRules::progressLabel(c.tool), c.label) << c.tool;
}

}  // namespace
}  // namespace kestro
