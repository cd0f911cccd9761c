#pragma once
// What every model transport answers. The own-key, batch and managed transports never answer a
// reply with empty text and no tool calls (that is an error, or the batch's direct-call
// fallback); an on-device answer has text and nothing else.

#include "core/llm/llm_usage.h"
#include "core/tools/tool_call.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

struct LLMReply {
  std::string text;                // may be empty when the reply only calls tools
  std::optional<LLMUsage> usage;   // absent when the transport reported none
  std::vector<ToolCall> toolCalls; // in the reply's order
  bool hitMaxTokens = false;       // stopped at the output limit ("max_tokens")

  friend bool operator==(const LLMReply&, const LLMReply&) = default;
};

// Receives each new fragment of reply text as it streams in, in order, never concurrently.
using TextDeltaCallback = std::function<void(std::string_view)>;

}  // namespace kestro
