/*
 * Drives the pacer through its public calls and compares the captions it returns. A helper builds
 * a new pacer for each row of the reveal table, while other tests keep one pacer alive to check
 * what carries over between calls: the shown count, a frozen caption and characters split across
 * deltas.
 */
#include "core/realtime/assistant_transcript_pacer.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Three 4-byte emoji linked by two 3-byte joiners: 18 bytes, one character.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧

// "Hello world" with 24,000 units received and the given played units (lead 6000).
std::string shownFor(std::int64_t played, bool final = false, bool drained = false) {
  AssistantTranscriptPacer pacer(6000);
  pacer.appendTranscriptDelta("Hello ");
  pacer.appendTranscriptDelta("world");
  if (final) pacer.finalizeTranscript("Hello world");
  pacer.addReceivedAudio(24000);
  pacer.addPlayedAudio(played);
  return pacer.currentText(drained);
}

TEST(AssistantTranscriptPacer, RevealsThePlayedShareRoundedToAWord) {
  struct Case {
    const char* name;
    std::int64_t played;
    bool final, drained;
    std::string shown;
  };
  // With the lead, 1 unit played gives 6001/24000*11 = 2.75, cut to 2. In the row with 18,000
  // played, the lead brings the share to exactly 1. The last row plays nothing, so only the
  // final-and-drained branch can show the text.
  const std::vector<Case> cases = {
      {"nothing played: no lead yet", 0, false, false, ""},
      {"1 of 24,000 played: target 2 has no space before it", 1, false, false, ""},
      {"target 5 ends before the space", 4910, false, false, "Hello"},  // (4910+6000)/24000*11 = 5.0
      {"target 8 keeps the space", 11455, false, false, "Hello "},     // 17455/24000*11 = 8.0
      {"all played", 18000, false, false, "Hello world"},
      {"drained but not final: proportional", 1, false, true, ""},
      {"final and drained: everything", 0, true, true, "Hello world"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownFor(c.played, c.final, c.drained), c.shown) << c.name;
}

TEST(AssistantTranscriptPacer, NeverShrinksFreezesAndResets) {
  AssistantTranscriptPacer pacer(6000);
  pacer.appendTranscriptDelta("Hello world");
  EXPECT_EQ(pacer.currentText(false), "") << "no audio received yet";
  pacer.addReceivedAudio(12000);
  pacer.addPlayedAudio(6000);
  EXPECT_EQ(pacer.currentText(false), "Hello world") << "fraction capped at 1";
  // The share is now 12,000/112,000, which alone would round back to no text.
  pacer.addReceivedAudio(100000);
  EXPECT_EQ(pacer.currentText(false), "Hello world") << "more audio never hides what was shown";
  pacer.freeze();
  pacer.appendTranscriptDelta(" again");
  pacer.finalizeTranscript("Hello world again");
  EXPECT_EQ(pacer.currentText(true), "Hello world");
  pacer.reset();
  EXPECT_EQ(pacer.currentText(true), "");
  EXPECT_EQ(pacer.leadUnits(), 6000);
  pacer.finalizeTranscript("Hi");
  EXPECT_EQ(pacer.currentText(true), "Hi");
  // No audio has arrived since the reset, so the shown count of 2 is reused and clamped to the 1
  // character left.
  pacer.finalizeTranscript("H");
  EXPECT_EQ(pacer.currentText(false), "H") << "a shorter final text caps the shown count";
}

TEST(AssistantTranscriptPacer, CountsUserPerceivedCharactersAcrossDeltas) {
  AssistantTranscriptPacer pacer(0);
  // The family emoji arrives split inside its joiner sequence, and an accent after its letter.
  pacer.appendTranscriptDelta("a " + kFamily.substr(0, 7));
  // The first 7 bytes were one emoji plus its joiner, already counted as a character; the rest
  // must merge into it rather than start a new one.
  pacer.appendTranscriptDelta(kFamily.substr(7) + " e");
  pacer.appendTranscriptDelta("\xCC\x81 b");
  EXPECT_EQ(pacer.characterCount(), 7u);  // a, space, family, space, é, space, b
  EXPECT_EQ(pacer.fullText(), "a " + kFamily + " e\xCC\x81 b");
  pacer.addReceivedAudio(2);
  // Half of 7 characters is 3.5, cut to 3; the next character is a space, so 3 stands.
  pacer.addPlayedAudio(1);
  EXPECT_EQ(pacer.currentText(false), "a " + kFamily) << "target 3: the family is one character";
  EXPECT_EQ(AssistantTranscriptPacer::wordBoundedCount("single", 5), 0) << "no white space: only whole";
  EXPECT_EQ(AssistantTranscriptPacer::wordBoundedCount("single", 6), 6);
  EXPECT_EQ(AssistantTranscriptPacer::wordBoundedCount("a\u00A0b", 2), 2) << "no-break space is white space";
}

TEST(AssistantTranscriptPacer, IgnoresNegativeCounts) {
  AssistantTranscriptPacer pacer(-5);
  EXPECT_EQ(pacer.leadUnits(), 0);
  pacer.addReceivedAudio(-10);
  pacer.addPlayedAudio(-10);
  EXPECT_EQ(pacer.unitsReceived(), 0);
  EXPECT_EQ(pacer.unitsPlayed(), 0);
}

}  // namespace
}  // namespace kestro
