#pragma once
// One turn of conversation history as callers hand it to every model call. The role's raw text
// is the role string both wire formats carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

struct ChatTurn {
  enum class Role : std::uint8_t { user, assistant };

  Role role = Role::user;
  std::string text;

  friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// Exactly "user" or "assistant" (case-sensitive); anything else gives no role.
std::optional<ChatTurn::Role> chatRoleFromRaw(std::string_view raw);
std::string_view rawValue(ChatTurn::Role role);

}  // namespace kestro
