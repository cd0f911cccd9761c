/*
 * Builds the prompt transcript for the on-device model within a character budget, and supplies two
 * fixed texts. trimmed() reserves space for the user's words first, then adds history from the
 * newest turn backwards.
 */
#include "core/llm/on_device_transcript.h"

#include "core/text/text.h"

namespace kestro::OnDeviceTranscript {

std::string trimmed(const std::vector<ChatTurn>& history, std::string_view user, std::size_t budgetCharacters) {
  std::string tail = "User: ";
  tail += user;
  tail += "\nKestro:";
  const std::size_t tailLength = text::characterCount(tail);
  // The cut removes the front, so the closing "Kestro:" cue survives longest.
  if (tailLength >= budgetCharacters) return text::suffix(tail, budgetCharacters);

  // This cannot wrap, as the tail is shorter than the budget here. For a budget of 30 and the user
  // text "hi", the tail has 16 characters and room is 13, enough for a 12-character line and its
  // newline.
  std::size_t room = budgetCharacters - tailLength - 1;
  std::vector<std::string> kept;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    std::string line = it->role == ChatTurn::Role::assistant ? "Kestro: " : "User: ";
    line += it->text;
    const std::size_t length = text::characterCount(line);
    // Stopping rather than skipping keeps the turns consecutive, with no gap before the newest.
    if (length + 1 > room) break;
    room -= length + 1;
    kept.push_back(std::move(line));
  }
  std::string out;
  // The lines were collected newest first, so a reverse walk restores the order of the
  // conversation.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    out += *it;
    out += '\n';
  }
  out += tail;
  return out;
}

std::string_view instructions() {
  return "You are Kestro, a friendly Linux desktop voice assistant. For now you are running on this computer's small "
         "built-in model, because the account's included Kestro AI for this month is used up.\n\n"
         "Chat naturally and helpfully; keep replies short (1-3 sentences) \u2014 they may be spoken aloud.\n\n"
         "You cannot run tools, control apps, or do tasks right now: when the user asks you to do something, tell "
         "them that tasks come back when the monthly allowance resets at the start of next month, and offer what "
         "you can answer in conversation instead.";
}

std::string_view notice() {
  return "Heads up \u2014 your included Kestro AI is used up for this month, so I'm answering with this computer's "
         "built-in model. Tasks are paused until your allowance resets at the start of next month, not "
         "tomorrow.\n\n";
}

}  // namespace kestro::OnDeviceTranscript
