/*
 * Pins the exact wording of the snapshot listing, the folded action result and the sweep report,
 * along with the timing of the escape hint. Most expectations are whole strings, so a change to a
 * sentence in the formatting code must be made here too. The snapshot and folding tests share one
 * sample snapshot, whose id 7 and hash 42 appear again in their expectations.
 */
#include <gtest/gtest.h>

#include "core/automation/screen_text.h"
#include "core/text/text.h"

namespace kestro {
namespace {

AXSnapshot sampleSnapshot() {
  AXSnapshot s;
  s.id = 7;
  s.appName = "Mail";
  // The second element has a blank label and a present but empty value: the label disappears from
  // its line, while the value still shows as an empty pair of quotes.
  s.elements = {{0, "button", "Send", std::nullopt, {"press", "set_value"}},
                {1, "textfield", "  ", std::string(""), {"press", "set_value"}},
                {2, "slider", "Volume", std::string("5"), {"press", "set_value"}}};
  s.visibleText = {"Inbox", "3 unread"};
  s.contentHash = 42;
  return s;
}

TEST(DescribeSnapshot, ListsElementsTextAndHowToAct) {
  EXPECT_EQ(describeSnapshot(sampleSnapshot()),
            "Snapshot 7 of Mail — 3 elements:\n"
            "0: button 'Send'\n"
            "1: textfield = \"\"\n"
            "2: slider 'Volume' = \"5\"\n"
            "Visible text:\n"
            "Inbox\n"
            "3 unread\n"
            "Use screen_act with snapshot_id 7 and an index to act.");
}

// With no elements the header still gives a count of 0, and the partial-view note stands between
// the visible text and the closing instruction.
TEST(DescribeSnapshot, TextOnlyAndTruncatedReads) {
  AXSnapshot s;
  s.id = 3;
  s.appName = "Preview";
  s.visibleText = {"Page 1"};
  s.truncated = true;
  EXPECT_EQ(describeSnapshot(s),
            "Snapshot 3 of Preview — 0 elements:\n"
            "Visible text:\n"
            "Page 1\n"
            "Note: the screen read hit its time budget — this is a PARTIAL view; an element not listed may still "
            "exist. Re-run screen_snapshot, or use view_screen to look.\n"
            "Use screen_act with snapshot_id 3 and an index to act.");
}

TEST(FoldedScreenText, ShortFormOnlyWhenBothHashesMatch) {
  const AXSnapshot s = sampleSnapshot();
  EXPECT_EQ(foldedScreenText("Pressed 'Send'.", "press", s, 42),
            "Pressed 'Send'. Screen after press (snapshot 7): nothing visible to Accessibility changed — do not "
            "repeat this action; if you expected a visual-only change (slide advance, video), verify with "
            "view_screen.");
  // The listing is taken from describeSnapshot itself, so this checks the head and the choice of
  // form, not the listing's wording. Hash 41 differs from the sample's 42, and an absent earlier
  // hash has the same effect.
  const std::string changed = "Pressed 'Send'. Screen after press (snapshot 7):\n" + describeSnapshot(s);
  EXPECT_EQ(foldedScreenText("Pressed 'Send'.", "press", s, 41), changed);
  EXPECT_EQ(foldedScreenText("Pressed 'Send'.", "press", s, std::nullopt), changed);
  AXSnapshot noHash = s;
  noHash.contentHash.reset();
  EXPECT_EQ(foldedScreenText("Pressed 'Send'.", "press", noHash, 42).find("nothing visible"), std::string::npos);
}

TEST(FoldedScreenText, LongListsAreClipped) {
  AXSnapshot s;
  s.id = 1;
  s.appName = "Big";
  // Labels and values alone come to 120 × 140 = 16,800 characters, enough to pass the limit.
  for (int i = 0; i < 120; ++i)
    s.elements.push_back({i, "button", std::string(80, 'x'), std::string(60, 'y'), {"press", "set_value"}});
  const std::string folded = foldedScreenText("Scrolled down.", "scroll", s, std::nullopt);
  // The clip keeps 12,000 characters around its marker line.
  EXPECT_LT(text::characterCount(folded), 12100u);
  EXPECT_NE(folded.find("[truncated "), std::string::npos);
  // Both the opening and the closing instruction must survive, so the cut has to fall in the
  // middle.
  EXPECT_TRUE(folded.starts_with("Scrolled down. Screen after scroll (snapshot 1):\nSnapshot 1 of Big"));
  EXPECT_TRUE(folded.ends_with("Use screen_act with snapshot_id 1 and an index to act."));
}

TEST(EscapeHintMemory, OncePerTurnWordsWithin120Seconds) {
  EscapeHintMemory memory;
  // Times are passed in rather than read from a clock, so the 119 and 120 second edges are tested
  // without waiting.
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
  EXPECT_TRUE(memory.shouldOffer("open the slides", t0));
  EXPECT_FALSE(memory.shouldOffer("open the slides", t0 + std::chrono::seconds(119)));
  EXPECT_TRUE(memory.shouldOffer("open the slides", t0 + std::chrono::seconds(120)));
  EXPECT_TRUE(memory.shouldOffer("another ask", t0 + std::chrono::seconds(121)));
  // The other words' offer replaced the first one.
  EXPECT_TRUE(memory.shouldOffer("open the slides", t0 + std::chrono::seconds(122)));
}

TEST(ScrollSweepReport, StopLinesNewTextAndSnapshotLine) {
  ScrollSweepReport r{"down", 1, std::string(ScrollSweepLines::reachedEnd), {}, 9};
  EXPECT_EQ(r.text(),
            "Swept down 1 step.\n"
            "Reached the end of the content — the last scroll changed nothing.\n"
            "No new text was readable through accessibility during the sweep — the content may be a canvas, image, "
            "or PDF viewer. Use view_screen to read it visually.\n"
            "Snapshot 9 is current; to press something, take a fresh screen_snapshot for the element list.");
  // An absent snapshot id drops the last line altogether, and two steps bring the plural.
  ScrollSweepReport stopped{"down", 2, ScrollSweepLines::stoppedEarly("Can't scroll."), {"a", "b"}, std::nullopt};
  EXPECT_EQ(stopped.text(),
            "Swept down 2 steps.\nStopped early: Can't scroll.\n"
            "New text revealed across the sweep (deduplicated, in reading order):\na\nb");
}

}  // namespace
}  // namespace kestro
