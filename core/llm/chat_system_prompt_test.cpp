/*
 * Checks the assembled chat prompt as plain text: the base prompt's one-line shape and key
 * sentences, the way compose joins base, style and context, and the JSON system blocks with their
 * cache marks. Expected values are mostly built from the same functions' parts, so wording can
 * change without touching the joining checks, while sentences the assistant's behaviour depends on
 * are spelled out here. A deliberate edit to one of those sentences has to be made in both places.
 */
#include "core/llm/chat_system_prompt.h"

#include "core/text/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using Json = nlohmann::json;

// Long sentences are searched for whole, so a prompt line joined without its space, or with two,
// fails here even when every word is present.
TEST(ChatSystemPrompt, BaseIsOneLineWithTheKeySentencesWordForWord) {
  // Held by reference, not copied: the address check at the end of this test compares against this
  // very object, and a copy would have an address of its own.
  const std::string& base = ChatSystemPrompt::base();
  EXPECT_EQ(base.find('\n'), std::string::npos);
  EXPECT_TRUE(text::startsWith(base, "You are Kestro, a Linux desktop assistant shown in a small floating panel."));
  EXPECT_EQ(base.find("  "), std::string::npos) << "paragraphs and bullets are joined by single spaces";
  // A paragraph that followed a blank line follows the previous one after exactly one space.
  EXPECT_NE(base.find("tool for it. Treat every user turn as a FRESH request."), std::string::npos);
  // Each entry is matched as an exact, case-sensitive substring; the streamed sentence names the
  // one that went missing.
  for (const char* sentence : {
           "Treat every user turn as a FRESH request. Choose the tool that matches the CURRENT turn, not whatever "
           "the previous turn was about. Examples:",
           "To cancel/delete a calendar event or reminder, you MUST call find_calendar_event or find_reminder FIRST "
           "to get the ID, then call delete_calendar_event or delete_reminder with that ID.",
           "Date and time arguments must always be ISO 8601 in the user's local timezone, e.g. "
           "2026-04-25T15:00:00-04:00.",
           "BE CONTEXT-AWARE FIRST.", "[Cursor context: \u2026]", "[Selected text: \u2026]", "SHOW, don't just say.",
           "HANDS-ON FALLBACK \u2014 do it yourself before handing it back.", "press_key 'escape' ONCE",
           "ONE press_key call with its times argument, not repeated calls", "FINISH FRONT-TO-BACK.",
           "BUILD BY CODING, not by clicking.", "ONE self-contained HTML file with inline CSS/JS",
           "node, npm, npx, python3, git, curl \u2014 one command per call", "MEMORY, IN THE MOMENT:",
           "Bias to action.", "Do not invent URLs.", "blue exact, orange related",
           "The ONLY actions that ever wait for the user are: sending something to someone, actually submitting or "
           "posting something, payments, and irreversible steps that could genuinely hurt"})
    EXPECT_NE(base.find(sentence), std::string::npos) << sentence;
  // Equal addresses show that a second call hands back the same string instead of building
  // another.
  EXPECT_EQ(&ChatSystemPrompt::base(), &base) << "built once";
}

TEST(ChatSystemPrompt, ComposeAddsStyleAndOnlyANonBlankContext) {
  const std::string base = ChatSystemPrompt::base();
  // A context of only spaces and a line break counts as blank, so the result ends with the style
  // paragraph and has no trailing blank line.
  EXPECT_EQ(ChatSystemPrompt::compose(AnswerStyle::balanced, "  \n "),
            base + " " + std::string(ChatSystemPrompt::styleParagraph(AnswerStyle::balanced)));
  // The context loses its outer line breaks and spaces before it is joined, so exactly one blank
  // line separates it from the style paragraph.
  EXPECT_EQ(ChatSystemPrompt::compose(AnswerStyle::concise, "\n Memory block \n"),
            base + " " + std::string(ChatSystemPrompt::styleParagraph(AnswerStyle::concise)) + "\n\nMemory block");
  EXPECT_EQ(ChatSystemPrompt::styleParagraph(AnswerStyle::balanced),
            "Default to a short useful reply: one short paragraph or 3\u20135 tight bullets. Expand modestly only when "
            "the question clearly needs it.");
}

TEST(ChatSystemPrompt, SystemBlocks) {
  // Written out by hand instead of calling oneHourCacheMark, so a change to the mark that function
  // builds would show up here.
  const Json mark = {{"type", "ephemeral"}, {"ttl", "1h"}};
  // The stable text keeps its outer spaces while the blank volatile text yields no block at all,
  // leaving a list of one.
  Json one = ChatSystemPrompt::anthropicSystemBlocks(" stable ", " \n\t", false);
  // ASSERT rather than EXPECT: with the wrong size the test stops here, before the blocks are
  // indexed.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], Json({{"type", "text"}, {"text", " stable "}, {"cache_control", mark}}));

  Json two = ChatSystemPrompt::anthropicSystemBlocks("S", "  turn stuff \n", true);
  ASSERT_EQ(two.size(), 2u);
  // The skills paragraph goes into the first block, with the stable text, so the volatile text
  // stays alone in the second.
  EXPECT_EQ(two[0]["text"], "S\n\n" + std::string(ChatSystemPrompt::documentSkillsParagraph()));
  EXPECT_EQ(two[1], Json({{"type", "text"}, {"text", "turn stuff"}, {"cache_control", mark}}));
  const std::string_view skills = ChatSystemPrompt::documentSkillsParagraph();
  for (const char* sentence :
       {"Document skills are available in your code execution container this turn (docx, xlsx, pptx, pdf).",
        "is saved to the user's Desktop automatically, so do not also call create_document for the same file.",
        "The container cannot see the user's computer"})
    EXPECT_NE(skills.find(sentence), std::string_view::npos) << sentence;
}

}  // namespace
}  // namespace kestro
