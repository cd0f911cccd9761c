#pragma once
// The body of one own-key, streamed Messages API request, built from the call's arguments:
// system blocks, clamped output limit, history and user message with their cache marks, effort,
// thinking, tools and tool choice, document skills, and the four-breakpoint cache budget.

#include "core/llm/chat_turn.h"
#include "core/llm/llm_tool_choice.h"
#include "core/tools/tool_definition.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct AnthropicMessagesParams {
  std::string model;           // used unchanged
  std::string system;          // the stable system text (not trimmed)
  std::string volatileSystem;  // trimmed; a second system block when not blank
  std::vector<ChatTurn> history;
  std::string user;            // used unchanged
  int maxTokens = 1024;
  std::vector<ToolDefinition> tools;
  LLMToolChoice toolChoice;
  const std::string* image = nullptr;  // PNG or JPEG bytes, not owned; null for none
  std::optional<std::string> effort;
  bool cloudDocumentSkills = false;
};

namespace AnthropicMessagesRequest {

inline constexpr int maxOutputTokens = 16384;
inline constexpr int opusMinOutputTokens = 4096;
inline constexpr std::string_view apiVersion = "2023-06-01";

// "image/png" for data of at least 4 bytes starting 0x89 'P' 'N' 'G', else "image/jpeg".
std::string_view imageMediaType(std::string_view data);
// At least 4096 for identifiers starting "claude-opus", at least 1 otherwise; at most 16384.
int clampedMaxTokens(std::string_view model, int maxTokens);

// The whole body, "stream": true included.
nlohmann::json body(const AnthropicMessagesParams& params);

}  // namespace AnthropicMessagesRequest
}  // namespace kestro
