#pragma once
// Turns a Messages API reply object (streamed and rebuilt, or a batch result's message) into an
// LLMReply: its joined text, tool calls, usage and output-limit flag.

#include "core/llm/llm_reply.h"
#include "core/llm/llm_result.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace kestro::AnthropicReplyReader {

inline constexpr std::string_view emptyStreamedResponse = "Empty streamed response.";
inline constexpr std::string_view emptyAssistantContent = "Empty assistant content.";
inline constexpr std::string_view ranOutOfBudget =
    "The model ran out of output budget before answering (max_tokens hit mid-thinking).";

// The text with a note about produced documents joined: "text\n\nnote", or whichever is not
// empty.
std::string joinNote(std::string text, std::string_view note);

// The reply of a streamed call's object: decode "Empty streamed response." without a content
// list; with empty text (after joining `note`) and no tool calls, decode with the output-budget
// message when "stop_reason" is "max_tokens", else "Empty assistant content.".
// The text moves out of `object`.
LLMResult<LLMReply> streamedReply(nlohmann::json object, std::string_view note = {});

// The reply of a message object without the emptiness checks (batch results check text first).
LLMReply replyOf(const nlohmann::json& message);

}  // namespace kestro::AnthropicReplyReader
