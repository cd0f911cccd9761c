/*
 * Pins how three sets of text rules read a transcript: the answer to a consent question, the wake
 * phrase in front of a command, and a request to hide the HUD. Each table feeds raw text, with its
 * case and punctuation, straight to one function.
 */
#include <gtest/gtest.h>

#include "core/voice/hud_voice_command.h"
#include "core/voice/voice_confirmation.h"
#include "core/voice/wake_word_filter.h"

namespace kestro {
namespace {

TEST(VoiceConfirmation, NegativesFirstThenAffirmativesThenConsentPhrases) {
  using VoiceConfirmation::Decision;
  struct Case {
    const char* text;
    bool echoProne;
    Decision expected;
  };
  // "yes, no" and "sure, wait a second" are denied although they begin with consent. "redo it" is
  // denied too, although it contains "do it". With echoProne set, the phrase "go ahead" alone no
  // longer counts.
  const Case cases[] = {
      {"yes", false, Decision::affirm},
      {"OK.", false, Decision::affirm},
      {"no", false, Decision::deny},
      {"don't", false, Decision::deny},
      {"Don't!", false, Decision::deny},
      {"yes, no", false, Decision::deny},
      {"sure, wait a second", false, Decision::deny},
      {"go ahead", false, Decision::affirm},
      {"go ahead", true, Decision::ambiguous},
      {"OK, go ahead.", true, Decision::affirm},  // "ok" is affirmative on its own
      {"please do", false, Decision::affirm},
      {"send it", false, Decision::affirm},
      {"looks good", false, Decision::affirm},
      {"do it", false, Decision::affirm},
      {"redo it", false, Decision::deny},
      {"hmm", false, Decision::ambiguous},
      {"", false, Decision::ambiguous},
      {"don\xE2\x80\x99t", false, Decision::ambiguous},  // a typographic apostrophe splits the word
      {"go 4 ahead", false, Decision::affirm},  // digits only separate: "go", "ahead" stay adjacent
  };
  // The echo flag is printed because "go ahead" appears twice with different answers.
  for (const Case& c : cases)
    EXPECT_EQ(VoiceConfirmation::decide(c.text, c.echoProne), c.expected) << c.text << " echo=" << c.echoProne;
}

TEST(WakeWordFilter, StripsALeadingWakePhraseOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Close spellings such as "kestrel" and "kestrow" count as the name, but a greeting without the
  // name strips nothing. What remains keeps its own case and punctuation.
  const Case cases[] = {
      {"Hey Kestro, open Mail", "open Mail"},
      {"kestrel: what time is it?", "what time is it?"},
      {"Kestro", ""},
      {"hey there", "hey there"},
      {"open Kestro settings", "open Kestro settings"},
      {"  ok kestrow \xE2\x80\x94 play music ", "play music"},
      {"hey open the door", "hey open the door"},
      {"Kestro, Open the FILE, please.", "Open the FILE, please."},
      {"   ", ""},
      {"!!!", "!!!"},
      {"yo kesstro", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WakeWordFilter::strip(c.text), c.expected) << c.text;
  // Digits and non-ASCII letters separate tokens just as punctuation does, so "it's" gives two
  // tokens and "4U" only "u".
  EXPECT_EQ(WakeWordFilter::tokenize("Caf\xC3\xA9 it's 4U"), (std::vector<std::string>{"caf", "it", "s", "u"}));
}

TEST(HUDVoiceCommand, DismissPhrasesWithFillerAroundThem) {
  struct Case {
    const char* text;
    bool dismiss;
  };
  // Filler may surround the phrase, but a second request such as "and open Mail" makes the whole
  // text no dismissal.
  const Case cases[] = {
      {"Hide the HUD.", true},
      {"Kestro, could you hide yourself please", true},
      {"will you go away now", true},
      {"hide the HUD and open Mail", false},
      {"thank you", false},
      {"hide the H.U.D.", false},
      {"", false},
      {"please tuck yourself away thanks", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HUDVoiceCommand::isDismiss(c.text), c.dismiss) << c.text;
}

}  // namespace
}  // namespace kestro
