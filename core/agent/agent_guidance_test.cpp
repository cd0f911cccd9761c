/*
 * Checks the joining rule on small inputs, then the shipped guidance texts themselves as the
 * accessors return them. The rule is tested on literals through paragraph(), while the other two
 * tests read the real resource files, so they also need the agent resource folder to be readable.
 * Wording that must survive edits is held as substrings, except for the mission text, which is
 * held whole. A change to one of those quoted passages in a resource file therefore has to be made
 * here as well.
 */
#include "core/agent/agent_guidance.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

// Calls paragraph() directly, so a failure here points at the joining rule and not at a resource
// file.
TEST(AgentGuidance, JoinsAuthoredLinesIntoOneParagraph) {
  struct Case {
    std::string authored;
    std::string paragraph;
  };
  // The first row splits into "One.", "  Two, \t", an empty line, "\tThree." and a final empty
  // piece; trimming and dropping leave three pieces joined by two spaces. Input with nothing but
  // line breaks gives the empty text, not a lone space. The Windows row requires that no carriage
  // return survives, and the last row that a double space inside a line is kept.
  const std::vector<Case> cases{
      {"One.\n  Two, \t\n\n\tThree.\n", "One. Two, Three."},
      {"\n\n", ""},
      {"Windows line.\r\nNext.\r\n", "Windows line. Next."},
      {"Inner  spaces stay.", "Inner  spaces stay."},
  };
  for (const auto& c : cases) EXPECT_EQ(AgentGuidance::paragraph(c.authored), c.paragraph) << c.authored;
}

// Holds four of the texts to the one-paragraph shape and to selected passages, leaving the wording
// between those passages free to change.
TEST(AgentGuidance, TextsAreSingleParagraphsWithTheirFixedSentences) {
  struct Case {
    // Points at the string the accessor returns by reference, so the table holds no copy of these
    // long texts.
    const std::string* text;
    std::vector<std::string> sentences;
  };
  // A passage may run across several authored lines, since it is compared after joining. Moving a
  // line break in the resource file is harmless; changing a word, a dash or a quotation mark
  // inside a passage is not.
  const std::vector<Case> cases{
      {&AgentGuidance::attendedGuidance(),
       {"You are Kestro's agent handling a request delegated from a LIVE VOICE conversation — the user is present and "
        "listening.",
        "NEVER ask permission to use a tool — the app itself pauses for a spoken yes/no on the few actions that need "
        "it (sending something to someone, posting or submitting, payments, and irreversible steps); everything else "
        "just runs.",
        "You CAN see the user's screen (screen_snapshot for the elements, view_screen to actually look) — NEVER say you "
        "can't see it or ask the user to describe what's on it.",
        "an app stuck in full-screen or presentation mode gets press_key 'escape' ONCE",
        "Never end by handing the user a to-do you could have executed.",
        "(field failure 2026-08-02: a flights ask burned three Composio steps and a connect page before anything "
        "opened)",
        "If a step failed, say plainly what failed and what is NOT done.",
        "Your final reply is SPOKEN ALOUD by a voice assistant: ONE short conversational sentence (two only when a "
        "number or name the user asked for would otherwise be lost), no markdown, no lists, and no URLs or raw IDs "
        "unless the user asked for them."}},
      {&AgentGuidance::delegateToolRules(),
       {"Treat tool schemas as contracts: use the exact argument key names a tool declares — never guess aliases "
        "across snake_case/camelCase or similar-looking fields.",
        "for any write or externally visible change, a \"success\" flag alone is NOT proof — when the integration "
        "exposes a read/list/get, verify with a read-back before claiming completion.",
        "Kestro's on-screen pointer flies there; the tag is stripped before your reply is spoken",
        "Date and time arguments must always be ISO 8601 in the user's local timezone, e.g. "
        "2026-04-25T15:00:00-04:00 — use the [Current time: ...] hint as the reference point for relative phrases "
        "like \"in 20 minutes\" or \"tomorrow at 3\".",
        "Route by intent: CREATE a new artifact → workspace; act in the user's EXISTING cloud accounts → Composio; "
        "the screen is never a construction tool."}},
      {&AgentGuidance::screenTourGuidance(),
       {"This is a GUIDED TOUR ask: the user wants to understand what is in front of them, shown AND told — not a "
        "written summary.",
        "(The app enforces this — further look calls are refused.)",
        "NEVER SPEAK WITHOUT INK AND NEVER DRAW WITHOUT WORDS: one beat is one sentence plus the mark for that "
        "sentence, in the same call.",
        "The app draws each mark and waits for its sentence to finish before starting the next, so one batch plays "
        "as one continuous explanation.",
        "NEVER NARRATE KESTRO ITSELF"}},
      {&AgentGuidance::wholeDocumentTourGuidance(),
       {"This is a WHOLE-DOCUMENT tour: the user asked you to explain the entire piece in front of them, scrolling "
        "as you go — the parts below the fold are the assignment, not optional. Choreography, in this exact order:",
        "(1) SPEAK FIRST — your very first reply says ONE short grounding sentence",
        "No thinking pauses between viewports: the plan is already made, each reply is beats + the next scroll.",
        "TEACH, DON'T TAKE OVER: scrolling to read is yours; everything else stays the user's.",
        "No COMPOSIO tools: this tour is entirely local."}},
  };
  for (const auto& c : cases) {
    // A file that could not be read gives the empty text, which would pass the next two checks
    // without proving anything, so the test stops here instead.
    ASSERT_FALSE(c.text->empty());
    EXPECT_EQ(c.text->find('\n'), std::string::npos);
    // paragraph() keeps inner spaces as authored, so a double space typed inside a line would
    // reach the prompt; this is where it is caught.
    EXPECT_EQ(c.text->find("  "), std::string::npos);
    // The passage is printed on failure, which tells which one of a long list went missing.
    for (const auto& sentence : c.sentences) EXPECT_TRUE(text::contains(*c.text, sentence)) << sentence;
  }
  // The table accepts this sentence anywhere in the text; here it must also be the last one, so
  // text added after it fails.
  EXPECT_TRUE(text::endsWith(AgentGuidance::wholeDocumentTourGuidance(), "No COMPOSIO tools: this tour is entirely local."));
}

TEST(AgentGuidance, BasePromptIsBothHalvesWithOneSpaceAndMissionIsExact) {
  // Compares against the accessors and not against literals, so editing either half needs no
  // change here, while a different separator or a swapped order fails.
  EXPECT_EQ(AgentGuidance::delegateSystemPromptBase(),
            AgentGuidance::attendedGuidance() + " " + AgentGuidance::delegateToolRules());
  // Full equality, so a single changed character in the resource file fails. The mission text is
  // not in the table above, and this comparison also covers its being non-empty and on one line.
  EXPECT_EQ(AgentGuidance::missionGuidance(),
            "This is a FULL-COMPLETION task: work through EVERY item to the very end. For each one — read it (use "
            "screen_scroll to reveal any options or parts below the fold BEFORE answering), decide, select it, and "
            "submit/check it — then move to the next, and keep going until the WHOLE thing is finished. If an answer "
            "comes back wrong, rethink it and try a DIFFERENT approach instead of repeating the same one. Keep going "
            "on your own: do NOT stop to summarize or hand back after each item. Give your spoken reply only when the "
            "entire task is complete — or if you're genuinely blocked (a login wall, a CAPTCHA, a truly ambiguous "
            "question, or the same step failing several times in a row), in which case say exactly where you "
            "stopped so the user can help or say \"continue\".");
}

}  // namespace
}  // namespace kestro
