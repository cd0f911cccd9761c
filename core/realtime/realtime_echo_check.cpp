/*
 * Puts the user's and the assistant's text through the same normalisation, then searches for the
 * first inside the second.
 */
#include "core/realtime/realtime_echo_check.h"

#include "core/text/text.h"

namespace kestro::RealtimeEchoCheck {

std::string normalized(std::string_view text) {
  const std::u32string lowered = text::toUtf32(text::lowercased(text));
  std::string out;
  bool pendingSpace = false;
  for (const char32_t c : lowered) {
    if (text::isLetter(c) || text::isMark(c) || text::isDigit(c)) {
      // A space waits for the next kept character, so none leads, trails or doubles: " Hi, there!"
      // gives "hi there".
      if (pendingSpace && !out.empty()) out.push_back(' ');
      pendingSpace = false;
      text::appendUtf8(out, c);
    } else {
      pendingSpace = true;
    }
  }
  return out;
}

bool isLikelyEcho(std::string_view userText, std::string_view assistantText) {
  const std::string user = normalized(userText);
  if (text::characterCount(user) < minimumCharacters) return false;
  const std::string assistant = normalized(assistantText);
  if (assistant.empty()) return false;
  // The match may begin or end inside a word.
  return assistant.find(user) != std::string::npos;
}

}  // namespace kestro::RealtimeEchoCheck
