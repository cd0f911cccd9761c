#pragma once
// Does an utterance answer a pending confirmation with yes, no, or neither? Fixed vocabularies;
// any negative word wins over any affirmative one ("yes, wait" denies). Consent phrases such as
// "go ahead" approve only when the text cannot be the assistant's own voice picked up by the
// microphone: the assistant itself asks "… go ahead?".

#include <string_view>

namespace kestro::VoiceConfirmation {

enum class Decision { affirm, deny, ambiguous };

// `echoProne`: the caller's judgement that the text may hold the assistant's own speech.
Decision decide(std::string_view text, bool echoProne);

}  // namespace kestro::VoiceConfirmation
