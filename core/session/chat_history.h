#pragma once
// The conversation a session sends to the model: one exchange (a user turn and an assistant
// turn) per ask or loop step, at most 24 turns. A revised answer to the same words replaces the
// last exchange's answer instead of adding one, so the model sees one exchange per ask.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/llm/chat_turn.h"

namespace kestro::ChatHistory {

inline constexpr std::size_t maxTurns = 24;

// Records one exchange. When the history then holds more than 24 turns the oldest are dropped,
// except the exchange of `loopAsk` (the ask a multi-step loop is working on, when one runs): its
// latest exchange stays and the turns after it go instead, oldest first, so a long loop never
// loses the words it is answering.
void appendExchange(std::vector<ChatTurn>& history, std::string user, std::string assistant,
                    std::optional<std::string_view> loopAsk = std::nullopt);

}  // namespace kestro::ChatHistory
