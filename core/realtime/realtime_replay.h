#pragma once
// The recent turns of a live conversation, kept so that a socket rebuilt mid-conversation can be
// told what was said: at most 20 turns of at most 600 characters (a longer one is cut and ends
// with "…"), and the one system message that replays them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::RealtimeReplay {

inline constexpr std::size_t maxTurns = 20;
inline constexpr std::size_t maxCharsPerTurn = 600;

struct Turn {
  enum class Role { user, assistant };
  Role role = Role::user;
  std::string text;
  friend bool operator==(const Turn&, const Turn&) = default;
};

// "user" and "assistant"; anything else is no role.
std::optional<Turn::Role> roleFromString(std::string_view value);

// The log with the turn appended (its text cut to 600 characters plus "…" when longer), keeping
// the last 20 turns.
std::vector<Turn> appending(Turn turn, std::vector<Turn> log);

// The replay message for the turns, or none for an empty list.
std::optional<std::string> contextMessage(const std::vector<Turn>& turns);

}  // namespace kestro::RealtimeReplay
