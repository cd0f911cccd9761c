#pragma once
// What the on-device model is given when it stands in for the managed model whose allowance
// is used up: fixed instructions, a compact transcript cut to a character budget, and the
// one-time notice put in front of the first such answer of a run.

#include "core/llm/chat_turn.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestro::OnDeviceTranscript {

inline constexpr std::size_t budget = 9000;

// The newest turns that fit, oldest first, one line each ("User: " / "Kestro: " + text), then
// "User: " + the user's words + "\n" + "Kestro:". Characters are grapheme clusters. When the
// tail alone reaches the budget it is cut to its last `budgetCharacters` characters.
std::string trimmed(const std::vector<ChatTurn>& history, std::string_view user,
                    std::size_t budgetCharacters = budget);

std::string_view instructions();
// One paragraph and a blank line.
std::string_view notice();

}  // namespace kestro::OnDeviceTranscript
