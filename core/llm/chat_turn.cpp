/*
 * Converts between a turn's role and its wire text; reading is strict and can fail, while writing
 * gives one of the two strings for whatever value it gets.
 */
#include "core/llm/chat_turn.h"

namespace kestro {

std::optional<ChatTurn::Role> chatRoleFromRaw(std::string_view raw) {
  if (raw == "user") return ChatTurn::Role::user;
  if (raw == "assistant") return ChatTurn::Role::assistant;
  return std::nullopt;
}

std::string_view rawValue(ChatTurn::Role role) {
  return role == ChatTurn::Role::assistant ? "assistant" : "user";
}

}  // namespace kestro
