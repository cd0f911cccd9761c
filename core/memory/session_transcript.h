#pragma once
// What was said in one assistant session, oldest first: the user's turns and the assistant's,
// at most 400 of them. The conversation session keeps one for the session in progress, parks
// it on disk as a pending extraction while the session runs, and hands it to memory extraction
// when the session ends. A plain value.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct SessionTranscript {
  static constexpr std::size_t maxEntries = 400;

  struct Turn {
    enum class Role { user, assistant };
    Role role = Role::user;
    std::string text;
    bool operator==(const Turn&) const = default;
  };

  std::vector<Turn> turns;

  bool isEmpty() const { return turns.empty(); }
  std::size_t userTurnCount() const;

  // One exchange of an ask and its reply. Asking the very same thing again (exactly the same
  // text) replaces the last reply instead of adding a second exchange.
  void append(std::string_view user, std::string_view assistant);
  // One turn on its own, trimmed; a blank text, or a repeat of the last turn, adds nothing.
  void append(Turn::Role role, std::string_view text);
  void clear() { turns.clear(); }

  // {"turns":[{"role":"user","text":"…"},{"role":"assistant","text":"…"}]}
  nlohmann::json toJson() const;
  // Absent when "turns", a "role" or a "text" is missing or of the wrong type, or a role is
  // neither "user" nor "assistant". Unknown members are ignored.
  static std::optional<SessionTranscript> fromJson(const nlohmann::json& value);

  bool operator==(const SessionTranscript&) const = default;
};

std::string_view rawValue(SessionTranscript::Turn::Role role);

}  // namespace kestro
