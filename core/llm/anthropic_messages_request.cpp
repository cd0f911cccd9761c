/*
 * Builds the JSON body of a streaming Messages API request from the given parameters. History and
 * the new user message become `messages`, the system texts become blocks, and tools and document
 * skills are added when present. The cache budget is applied near the end, once all the parts that
 * may carry marks exist.
 */
#include "core/llm/anthropic_messages_request.h"

#include "core/encoding/base64.h"
#include "core/llm/anthropic_cache_budget.h"
#include "core/llm/brain_model.h"
#include "core/llm/chat_system_prompt.h"
#include "core/llm/cloud_document_skills.h"
#include "core/text/text.h"
#include "core/tools/tool_schema_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestro::AnthropicMessagesRequest {

// Looks just at the first four bytes. Anything that is not PNG, empty data included, is labelled
// JPEG.
std::string_view imageMediaType(std::string_view data) {
  const bool png = data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0x89 && data[1] == 'P' &&
                   data[2] == 'N' && data[3] == 'G';
  return png ? "image/png" : "image/jpeg";
}

// Raises values that are too small as well as lowering large ones: 0 becomes 1 for a model without
// the "claude-opus" prefix.
int clampedMaxTokens(std::string_view model, int maxTokens) {
  const int floor = text::startsWith(model, "claude-opus") ? opusMinOutputTokens : 1;
  return std::clamp(maxTokens, floor, maxOutputTokens);
}

nlohmann::json body(const AnthropicMessagesParams& params) {
  using nlohmann::json;
  json messages = json::array();
  for (std::size_t i = 0; i < params.history.size(); ++i) {
    const ChatTurn& turn = params.history[i];
    const std::string_view role = rawValue(turn.role);
    // The last history turn is sent as a block list because the mark sits on a block, not on a
    // plain string. The new user message after it stays unmarked, so the marked prefix ends with
    // the history.
    if (i + 1 == params.history.size()) {
      json block = {{"type", "text"}, {"text", turn.text}, {"cache_control", ChatSystemPrompt::defaultCacheMark()}};
      messages.push_back({{"role", role}, {"content", json::array({std::move(block)})}});
    } else {
      messages.push_back({{"role", role}, {"content", turn.text}});
    }
  }
  if (params.image != nullptr) {
    json source = {{"type", "base64"},
                   {"media_type", imageMediaType(*params.image)},
                   {"data", encoding::base64Encode(*params.image)}};
    json content = json::array();
    content.push_back({{"type", "image"}, {"source", std::move(source)}});
    content.push_back({{"type", "text"}, {"text", params.user}});
    messages.push_back({{"role", "user"}, {"content", std::move(content)}});
  } else {
    messages.push_back({{"role", "user"}, {"content", params.user}});
  }

  json system = ChatSystemPrompt::anthropicSystemBlocks(params.system, params.volatileSystem, params.cloudDocumentSkills);

  json out = json::object();
  out["model"] = params.model;
  out["max_tokens"] = clampedMaxTokens(params.model, params.maxTokens);
  if (params.effort && !params.effort->empty() && effortSupportedForModelID(params.model))
    out["output_config"] = {{"effort", *params.effort}};
  if (text::startsWith(params.model, "claude-opus")) out["thinking"] = {{"type", "adaptive"}};

  // Stays an empty array when there are no tools, so the budget below counts 0 for it.
  json tools = json::array();
  if (!params.tools.empty()) {
    tools = ToolSchemaJSON::anthropicBody(params.tools);
    // Set just when the caller gave tools; the code execution tool added below does not bring a
    // tool choice with it.
    if (auto choice = toolChoiceObject(params.toolChoice, true)) out["tool_choice"] = std::move(*choice);
  }
  if (params.cloudDocumentSkills) {
    out["container"] = CloudDocumentSkills::containerPayload();
    tools.push_back(CloudDocumentSkills::codeExecutionTool());
  }
  // Must follow the last change to `tools`, since marks there use up the same budget. `tools` is
  // only read here and is moved into the body afterwards.
  AnthropicCacheBudget::Capped capped = AnthropicCacheBudget::withinBudget(tools, std::move(system), std::move(messages));
  if (!params.tools.empty() || params.cloudDocumentSkills) out["tools"] = std::move(tools);
  out["system"] = std::move(capped.system);
  out["messages"] = std::move(capped.messages);
  out["stream"] = true;
  return out;
}

}  // namespace kestro::AnthropicMessagesRequest
