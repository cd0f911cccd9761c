#pragma once
// Is a transcribed user turn only the assistant's own voice, picked up by the microphone? Both
// texts are lower-cased and cut into runs of letters, marks and digits joined by single spaces;
// a user text of at least 12 such characters that the assistant's last reply contains is an
// echo. Shorter texts ("ok thanks") never are: they are too likely to be said for real.

#include <string>
#include <string_view>

namespace kestro::RealtimeEchoCheck {

inline constexpr std::size_t minimumCharacters = 12;

// "What's the weather like" → "what s the weather like".
std::string normalized(std::string_view text);
bool isLikelyEcho(std::string_view userText, std::string_view assistantText);

}  // namespace kestro::RealtimeEchoCheck
