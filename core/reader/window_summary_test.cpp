/*
 * Checks the text rules behind reading a screen: parsing model replies, wording messages and
 * errors, assembling window text, and the exact prompts. Where cases share a shape they sit in a
 * table run by one loop. The prompt test pairs readable excerpts with a hash, so a changed prompt
 * fails even where no excerpt covers the change.
 */
#include "core/reader/window_summary.h"

#include <gtest/gtest.h>

#include "core/reader/page_text_rules.h"
#include "core/reader/reader_prompts.h"
#include "core/reader/window_text.h"
#include "core/text/text.h"

namespace kestro {
namespace {

namespace Summary = WindowSummary;
using Kind = ScreenSummarizerError::Kind;

TEST(WindowSummary, ParseReply) {
  // At 300 characters it passes the 280 limit, so a cut spoken text differs from the full written
  // one.
  const std::string longText = std::string(300, 'w');
  struct Case {
    const char* name;
    std::string reply;
    Summary::Reply parsed;
  };
  // In the fence case the block holds "not json", so the brace search finds the object after it,
  // and the lone spoken "S" fills written too. With both fields blank the object parses but is
  // unusable, so its source text comes back in both places.
  const std::vector<Case> cases = {
      {"a fenced object", "Sure:\n```json\n{\"spoken\":\" Short. \",\"written\":\"Long.\"}\n```\nDone.", {"Short.", "Long."}},
      {"prose around a bare object", "Here: {\"spoken\":\"S\",\"written\":\"W\"} thanks", {"S", "W"}},
      {"a fence that holds no object falls back to the braces", "```\nnot json\n``` then {\"spoken\":\"S\"}", {"S", "S"}},
      {"only written", "{\"written\":\"" + longText + "\"}", {std::string(280, 'w'), longText}},
      {"only spoken", "{\"spoken\":\"Just this.\"}", {"Just this.", "Just this."}},
      {"both empty: the reply itself", "{\"spoken\":\"\",\"written\":\" \"}", {"{\"spoken\":\"\",\"written\":\" \"}", "{\"spoken\":\"\",\"written\":\" \"}"}},
      {"plain prose", "  The page shows a login wall.  ", {"The page shows a login wall.", "The page shows a login wall."}},
      {"long prose", longText, {std::string(280, 'w'), longText}},
      {"an empty reply", " \n ", {"I couldn't summarize what's on screen.", "I couldn't summarize what's on screen."}},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary::parseReply(c.reply), c.parsed) << c.name;
}

TEST(WindowSummary, MessagesAndErrors) {
  EXPECT_EQ(Summary::userMessage("this screen", std::nullopt, true),
            "Summarize what is on screen in this screen.\n\nA screenshot of the focused window is attached.");
  // The dashes are typed directly here but escaped in the code under test, so equality needs the
  // compiler to read this source as UTF-8.
  EXPECT_EQ(Summary::userMessage("Chromium", std::string("Page body"), false),
            "Summarize what is on screen in Chromium.\n\nPAGE TEXT (may include chrome — prefer the article body):\n"
            "Page body\n\nNo screenshot available — summarize from the page text only.");
  struct Row {
    bool ownKey;
    bool canCapture;
    Kind kind;
  };
  // All four combinations: without capture the kind is the same for both values of ownKey.
  for (const Row& row : std::vector<Row>{{true, true, Kind::nothingToSummarize},
                                         {true, false, Kind::needsScreenRecording},
                                         {false, true, Kind::managedNeedsReadableText},
                                         {false, false, Kind::needsScreenRecording}})
    EXPECT_EQ(ScreenSummarizerError::withoutSources(row.ownKey, row.canCapture).kind, row.kind);
  EXPECT_EQ(ScreenSummarizerError{Kind::secureInputActive}.description(),
            "Couldn't summarize while a password field is active — finish that, then try again.");
  EXPECT_TRUE(text::contains(ScreenSummarizerError{Kind::managedNeedsReadableText}.description(),
                             "Settings \u2192 General \u2192 Browser pages"));
}

TEST(WindowText, AssembleTrimsDropsRepeatsAndCuts) {
  // The second Title repeats the piece just kept and goes; the last one follows Body and stays.
  // The blank strings leave no empty lines.
  EXPECT_EQ(WindowText::assemble({" Title ", "Title", "\n", "Body", "Title", "  "}), "Title\nBody\nTitle");
  EXPECT_EQ(WindowText::assemble({}), "");
  const std::string huge(130'000, 'x');
  EXPECT_EQ(WindowText::assemble({huge}).size(), 120'000u);
  EXPECT_TRUE(WindowText::isTextRole("AXTextArea"));
  EXPECT_FALSE(WindowText::isTextRole("AXButton"));
  // The two 40-character limits count differently: usablePageText trims first, so 39 plus spaces
  // fails, while isUsableWindowText accepts 38 plus two spaces.
  EXPECT_EQ(PageTextRules::usablePageText("  " + std::string(39, 'x') + "  "), std::nullopt);
  EXPECT_EQ(PageTextRules::usablePageText(" " + std::string(40, 'x') + "\n"), std::string(40, 'x'));
  EXPECT_FALSE(PageTextRules::isUsableWindowText(std::string(39, 'x')));
  EXPECT_TRUE(PageTextRules::isUsableWindowText(std::string(38, 'x') + "  "));
}

// 64-bit FNV-1a: any change of a prompt's bytes changes it.
std::uint64_t fingerprint(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned char matters: where plain char is signed, a byte of 0x80 or above would be
  // sign-extended and alter the high bits of h. The product wraps modulo 2^64, as unsigned
  // arithmetic defines.
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

TEST(ReaderPrompts, AreTheGoldenTexts) {
  const std::string& analysis = ReaderPrompts::localAnalysisSystem();
  EXPECT_EQ(text::characterCount(analysis), 1'303u);
  EXPECT_TRUE(text::startsWith(analysis, "You pick out the parts of an article a reader should actually look at. "
                                         "Return ONLY valid JSON with this shape: {\"exactMatches\":[\"...\"],"));
  EXPECT_TRUE(text::contains(analysis, "NEVER bare single words — a page tinted"));
  EXPECT_TRUE(text::contains(analysis, "license lines (CC-BY, ©), bylines"));
  EXPECT_TRUE(text::endsWith(analysis, "using only article facts. No markdown fences."));
  // An intended prompt edit needs this number updated, and the count above too if the length
  // changes. The failure message gives the actual hash in hexadecimal, whereas the literal is
  // decimal.
  EXPECT_EQ(fingerprint(analysis), 12994050904528823541ull) << std::hex << fingerprint(analysis);

  const std::string& summary = ReaderPrompts::windowSummarySystem();
  EXPECT_EQ(text::characterCount(summary), 467u);
  EXPECT_TRUE(text::startsWith(summary, "You summarize what the user is looking at on their screen. Return ONLY "
                                        "valid JSON with this shape: {\"spoken\":\"...\",\"written\":\"...\"}. Rules:"));
  EXPECT_TRUE(text::contains(summary, "spoken = 1–3 short conversational sentences"));
  EXPECT_TRUE(text::endsWith(summary, "say so honestly. No markdown fences."));
  EXPECT_EQ(fingerprint(summary), 16867418663890376751ull) << std::hex << fingerprint(summary);
}

}  // namespace
}  // namespace kestro
