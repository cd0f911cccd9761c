#include "core/session/chat_history.h"

namespace kestro::ChatHistory {

namespace {

// Index of the user turn of the latest exchange that asked `ask`, or none.
std::optional<std::size_t> protectedExchange(const std::vector<ChatTurn>& history, std::string_view ask) {
  for (std::size_t i = history.size(); i-- > 0;) {
    if (i + 1 < history.size() && history[i].role == ChatTurn::Role::user && history[i].text == ask &&
        history[i + 1].role == ChatTurn::Role::assistant)
      return i;
  }
  return std::nullopt;
}

}  // namespace

void appendExchange(std::vector<ChatTurn>& history, std::string user, std::string assistant,
                    std::optional<std::string_view> loopAsk) {
  const std::size_t n = history.size();
  if (n >= 2 && history[n - 2].role == ChatTurn::Role::user && history[n - 2].text == user &&
      history[n - 1].role == ChatTurn::Role::assistant) {
    history[n - 1].text = std::move(assistant);
  } else {
    history.push_back({ChatTurn::Role::user, std::move(user)});
    history.push_back({ChatTurn::Role::assistant, std::move(assistant)});
  }
  if (history.size() <= maxTurns) return;

  std::size_t excess = history.size() - maxTurns;
  const std::optional<std::size_t> kept = loopAsk ? protectedExchange(history, *loopAsk) : std::nullopt;
  std::vector<ChatTurn> trimmed;
  trimmed.reserve(maxTurns);
  for (std::size_t i = 0; i < history.size(); ++i) {
    const bool isKept = kept && (i == *kept || i == *kept + 1);
    if (excess > 0 && !isKept) {
      --excess;
      continue;
    }
    trimmed.push_back(std::move(history[i]));
  }
  history = std::move(trimmed);
}

}  // namespace kestro::ChatHistory
