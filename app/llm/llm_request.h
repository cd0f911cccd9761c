#pragma once
// One model step as every loop asks the model service for it (LLMCompletionService).

#include <optional>
#include <string>
#include <vector>

#include "core/llm/chat_turn.h"
#include "core/llm/llm_reply.h"
#include "core/llm/llm_tool_choice.h"
#include "core/tools/tool_definition.h"

namespace kestro {

// One model step, as every loop asks it.
struct LLMRequest {
  std::string userMessage;
  std::vector<ChatTurn> history;  // oldest first
  std::vector<ToolDefinition> tools;
  std::string cacheableContext;  // kept stable for a whole session
  std::string volatileContext;   // changes from turn to turn
  std::string turnContext;       // put in front of the user's words
  int maxOutputTokens = 1024;
  LLMToolChoice toolChoice;
  std::optional<std::string> modelOverride;
  std::optional<std::string> effort;
  std::optional<std::string> systemPromptOverride;
  std::optional<std::string> image;  // PNG or JPEG bytes
  double requestTimeoutSeconds = 60;
  TextDeltaCallback onTextDelta;
};

}  // namespace kestro
