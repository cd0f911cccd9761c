/*
 * Checks the two ask tests against a table of sample sentences and guards the prompt texts against
 * accidental edits. The texts are not compared in full: their length, opening, ending and a few
 * inner fragments stand in for the whole.
 */
#include "core/guides/teach_intent.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

// One ask with both expected answers. screenTeach can be true only where teach is, since the
// screen test includes the teach test.
struct TeachCase {
  const char* text;
  bool teach;
  bool screenTeach;
};

TEST(TeachIntent, TellsTeachAndScreenTeachAsks) {
  const TeachCase cases[] = {
      {"Where's the export button?", true, true},            // "where s" + "button"
      {"How do I crop this photo", true, true},
      {"How do I make pasta", true, false},                  // no interface word
      {"Can you do it for me? how do I export", false, false},  // the exclusion wins
      {"Go ahead and show me where the menu is", false, false},
      {"Somewhere is fine", false, false},                   // "where is" needs two whole words
      {"which tab has the layers panel", true, true},
      {"teach me to use layers", true, true},
      {"just do it, where is the menu", false, false},
      {"", false, false},
      {"?!", false, false},
  };
  for (const auto& c : cases) {
    // Names the ask in a failure, because two differing booleans alone would not show which row is
    // wrong.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TeachIntent::isTeachAsk(c.text), c.teach);
    EXPECT_EQ(TeachIntent::isScreenTeachAsk(c.text), c.screenTeach);
  }
}

TEST(TeachIntent, GuidanceTextsAreComplete) {
  // Counts characters, not bytes, so an em dash adds one although it takes three bytes in UTF-8. A
  // deliberate edit of the text has to update this number.
  EXPECT_EQ(text::characterCount(TeachIntent::guidance), 2814u);
  EXPECT_TRUE(text::startsWith(TeachIntent::guidance,
                               "TEACH, DON'T DO: The user is asking to LEARN where something is or "
                               "how to do it \u2014 they did not ask you to do it for them."));
  EXPECT_NE(TeachIntent::guidance.find("(frame a region with ONE dashed persist:\"scene\" rect, then"),
            std::string_view::npos);
  // This fragment runs across the join of two literals, so it also fails if the space at that join
  // is lost.
  EXPECT_NE(TeachIntent::guidance.find("(\"Step one \u2026 then step three\")"), std::string_view::npos);
  EXPECT_TRUE(text::endsWith(TeachIntent::guidance,
                             "If they follow up with \"do it\" or \"do it for me\", then act."));

  EXPECT_EQ(text::characterCount(TeachIntent::annotateGuidance), 954u);
  EXPECT_TRUE(text::startsWith(TeachIntent::annotateGuidance,
                               "DRAW IT NOW \u2014 the user asked you to MARK something on their "
                               "screen, so marking it IS the whole task; never reply \"done\" without ink."));
  // The formula also spans two literals, which makes this a check on their join as well.
  EXPECT_NE(TeachIntent::annotateGuidance.find("(screen = origin + image_pixel * scale)"),
            std::string_view::npos);
  EXPECT_TRUE(text::endsWith(TeachIntent::annotateGuidance, "If they follow with \"do it\", then act."));
}

}  // namespace
}  // namespace kestro
