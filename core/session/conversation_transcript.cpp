#include "core/session/conversation_transcript.h"

#include "core/text/text.h"

namespace kestro {

void ConversationTranscript::append(std::string user, std::string assistant) {
  const std::size_t n = turns_.size();
  if (n >= 2 && turns_[n - 2].role == Turn::Role::user && turns_[n - 2].text == user &&
      turns_[n - 1].role == Turn::Role::assistant) {
    turns_[n - 1].text = std::move(assistant);
    return;
  }
  turns_.push_back({Turn::Role::user, std::move(user)});
  turns_.push_back({Turn::Role::assistant, std::move(assistant)});
  keepNewest();
}

void ConversationTranscript::append(Turn::Role role, std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return;
  if (!turns_.empty() && turns_.back().role == role && turns_.back().text == trimmed) return;
  turns_.push_back({role, std::move(trimmed)});
  keepNewest();
}

void ConversationTranscript::keepNewest() {
  if (turns_.size() > maxTurns) turns_.erase(turns_.begin(), turns_.end() - static_cast<std::ptrdiff_t>(maxTurns));
}

}  // namespace kestro
