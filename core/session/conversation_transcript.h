#pragma once
// The turns of one session that long-term memory learns from once the session ends: exchanges
// of the classic session and single turns of a live voice conversation, at most 400 turns.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ConversationTranscript {
 public:
  struct Turn {
    enum class Role { user, assistant };
    Role role = Role::user;
    std::string text;
    friend bool operator==(const Turn&, const Turn&) = default;
  };

  static constexpr std::size_t maxTurns = 400;

  const std::vector<Turn>& turns() const { return turns_; }
  bool isEmpty() const { return turns_.empty(); }
  void clear() { turns_.clear(); }

  // A user turn and an assistant turn; when the transcript already ends with the same user words
  // and an answer, that answer is replaced instead.
  void append(std::string user, std::string assistant);
  // One turn, trimmed; a blank text or a repeat of the last turn (same role and text) is ignored.
  void append(Turn::Role role, std::string_view text);

  friend bool operator==(const ConversationTranscript&, const ConversationTranscript&) = default;

 private:
  void keepNewest();
  std::vector<Turn> turns_;
};

}  // namespace kestro
