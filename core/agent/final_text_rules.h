#pragma once
// What the model's final text of a delegated run says, read before it becomes the run's summary:
// narration stage directions made plain words, and three claims tested against what the tools
// really did. English word lists; plain substring tests of the lower-cased text, where a
// typographic apostrophe (U+2019) reads as the ASCII one, so "couldn’t" is a failure word too.
// Pure; the empty text gives "", false, false, false.

#include <string>
#include <string_view>

namespace kestro::FinalTextRules {

// Every "(said to the user: WORDS)" (the marker in exactly this case) replaced by WORDS: trimmed,
// cut before a first " — ", quote marks (" “ ”) taken off both ends; a direction without its ")"
// runs to the end. The result is trimmed.
std::string stripNarrationStageDirections(std::string_view text);
// Says an action was carried out ("I've sent it"), and says no failure ("couldn't", "failed", …).
bool claimsCompletedAction(std::string_view text);
// Admits that something failed or was not typed.
bool admitsFailure(std::string_view text);
// Already tells the user the result is on screen ("on your screen", "on screen", "opened it").
bool mentionsOnScreen(std::string_view text);

}  // namespace kestro::FinalTextRules
