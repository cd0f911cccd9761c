#include "core/intents/natural_typing_intent.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace kestro {
namespace {

TEST(NaturalTypingIntent, RecognisesLiveTyping) {
  const std::pair<const char*, bool> cases[] = {
      {"type it out like a human", true},
      {"write it naturally", true},
      {"write a natural-sounding intro", true},  // a writing verb and a naturalness word
      {"write an intro", false},
      {"a natural language question", false},  // naturalness without a writing verb
      {"keystrokes please", true},
      {"", false},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(NaturalTypingIntent::isNaturalTypingAsk(ask), expected);
  }
}

TEST(NaturalTypingIntent, RefersToOpenDocument) {
  EXPECT_TRUE(NaturalTypingIntent::refersToOpenDocument("type it into this doc"));
  EXPECT_TRUE(NaturalTypingIntent::refersToOpenDocument("the doc I'm in"));
  EXPECT_FALSE(NaturalTypingIntent::refersToOpenDocument("start a new essay"));
}

TEST(NaturalTypingIntent, ReadsRequestedMinutes) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"write for 45 minutes", 45},
      {"type it over 5 min", 5},
      {"for half an hour", 30},
      {"for half hour", 30},
      {"for an hour", 60},
      {"take 1 hour", 60},
      {"for 2 hours", 120},
      {"for 3 hrs please", 180},
      {"1000 minutes", std::nullopt},  // at most three digits between spaces
      {"100 hours", std::nullopt},     // at most two digits for hours
      {"for \u0664\u0665 minutes", std::nullopt},  // other-script digits do not read as a number
      {"ten minutes", std::nullopt},
      {"write an essay", std::nullopt},
  };
  for (const auto& [ask, expected] : cases) {
    SCOPED_TRACE(ask);
    EXPECT_EQ(NaturalTypingIntent::requestedMinutes(ask), expected);
  }
}

TEST(NaturalTypingIntent, GuidanceOpensWithItsLabel) {
  EXPECT_TRUE(text::startsWith(NaturalTypingIntent::guidance,
                               "THIS IS A LIVE-TYPING ASK: the user wants to WATCH the words appear in "
                               "the document, keystroke by keystroke \u2014 that experience IS the "
                               "deliverable. write_in_doc is the only correct lane: it opens the doc, "
                               "places the caret, composes, and types in front of them."));
  EXPECT_NE(NaturalTypingIntent::guidance.find("Composio document tools are off this run's surface"),
            std::string_view::npos);
  EXPECT_NE(NaturalTypingIntent::guidance.find("(Ctrl+Alt+F)"), std::string_view::npos);
}

}  // namespace
}  // namespace kestro
