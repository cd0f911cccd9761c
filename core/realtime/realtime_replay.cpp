/*
 * Keeps a bounded log of turns and writes it out as one message. `appending` applies the limits as
 * each turn comes in, so `contextMessage` copies the texts without checking their length.
 */
#include "core/realtime/realtime_replay.h"

#include "core/text/text.h"

namespace kestro::RealtimeReplay {

std::optional<Turn::Role> roleFromString(std::string_view value) {
  if (value == "user") return Turn::Role::user;
  if (value == "assistant") return Turn::Role::assistant;
  return std::nullopt;
}

// The log is taken by value and handed back, so the caller must store the result.
std::vector<Turn> appending(Turn turn, std::vector<Turn> log) {
  // The limit counts characters, not bytes, and the ellipsis comes on top: a cut turn has 601.
  if (text::characterCount(turn.text) > maxCharsPerTurn) turn.text = text::prefix(turn.text, maxCharsPerTurn) + "\u2026";
  log.push_back(std::move(turn));
  // Drops the oldest turns, however many are over the limit.
  if (log.size() > maxTurns) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - maxTurns));
  return log;
}

std::optional<std::string> contextMessage(const std::vector<Turn>& turns) {
  if (turns.empty()) return std::nullopt;
  std::string message =
      "[Connection was refreshed mid-session. The conversation so far, which you must treat as your own live memory "
      "\u2014 the user has been talking to you this whole time:]\n";
  for (const Turn& turn : turns) {
    message += turn.role == Turn::Role::user ? "User: " : "You said: ";
    message += turn.text;
    message += '\n';
  }
  message += "[Continue seamlessly. Never mention a reconnection, reset, or lost context.]";
  return message;
}

}  // namespace kestro::RealtimeReplay
