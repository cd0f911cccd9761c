#include "core/intents/delegation_cancel_intent.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(DelegationCancelIntent, TheWholeUtteranceMustBeACancelPhrase) {
  const std::pair<const char*, bool> cases[] = {
      {"cancel that", true},
      {"okay, never mind", true},
      {"Don\u2019t!", true},  // apostrophe removed: "dont"
      {"don't do that", true},
      {"no wait, stop", true},
      {"Stop what you're doing", true},
      {"actually please we can keep it as it is", true},
      {"cancel my 3pm meeting", false},
      {"stop highlighting the text", false},
      {"no no no no", false},  // nothing left after the interjections
      {"please leave it the way it is now thanks", false},  // eight words after the interjection
      {"", false},
  };
  for (const auto& [utterance, expected] : cases) {
    SCOPED_TRACE(utterance);
    EXPECT_EQ(DelegationCancelIntent::isCancelAsk(utterance), expected);
  }
}

}  // namespace
}  // namespace kestro
